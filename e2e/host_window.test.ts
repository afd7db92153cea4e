// The real desktop host on an X display (Xvfb + openbox + a tray): windows,
// tray, host commands, global hotkeys and the bridge's refusals.
import { spawnSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { WebSocketServer } from 'ws';
import { repoRoot } from './harness';
import { parts, skipWithout } from './needs';
import {
  HostProbe,
  hostBinDir,
  hostEnv,
  newVisibleWindow,
  sleep,
  visibleWindows,
  xdotool,
  type HostState,
} from './host_probe';

const noDisplay = skipWithout(parts.display());

describe.skipIf(noDisplay)('desktop host window', () => {
  let host: HostProbe;

  beforeAll(async () => {
    host = await HostProbe.start();
  });

  afterAll(async () => {
    await host?.stop();
  });

  async function clickTray() {
    // Two clicks within the double-click interval make a double click,
    // which the tray ignores; keep test clicks apart.
    await sleep(700);
    const { tray } = await host.state();
    xdotool(
      'mousemove',
      String(tray.x + Math.floor(tray.width / 2)),
      String(tray.y + Math.floor(tray.height / 2)),
    );
    xdotool('click', '1');
  }

  it('opens the main window centred at 1200 × 780 with a 960 × 620 minimum', async () => {
    const s = await host.until((st) => !!host.window(st, 'main')?.visible);
    const main = host.window(s, 'main')!;
    expect([main.width, main.height]).toEqual([1200, 780]);
    expect([main.minWidth, main.minHeight]).toEqual([960, 620]);
    expect(main.title).toBe('Velicor');
    expect(main.x).toBe((1920 - 1200) / 2);
    // What the X server holds, not only what Qt believes.
    const geometry = xdotool('getwindowgeometry', main.winId);
    expect(geometry).toMatch(/Geometry: 1200x780/);
    expect(s.tray).toMatchObject({ tooltip: 'Velicor', visible: true });
    expect(await host.eval('main', 'window.__velicorHost.label')).toBe('main');
    expect(await host.eval('main', 'location.href')).toBe('app://localhost/index.html');
    expect(await host.eval('main', 'window.isSecureContext')).toBe(true);
  });

  it('gives the page a secure context with capture and notification rights, sound without a gesture, zoom fixed at 100 %', async () => {
    expect(await host.eval('main', 'typeof SharedArrayBuffer')).toBe('function');
    expect(await host.eval('main', 'new AudioContext().state')).toBe('running');
    await host.eval('main', 'Notification.requestPermission().then((p) => { window.__perm = p; }); 1');
    expect(await host.poll('main', 'window.__perm')).toBe('granted');
    // Capture rights: granted to our origin (no microphone exists here, so
    // "not found" rather than "not allowed"; the screen is captured).
    await host.eval(
      'main',
      `navigator.mediaDevices.getUserMedia({ audio: true }).then(() => { window.__mic = 'ok'; }, (e) => { window.__mic = e.name; });
       navigator.mediaDevices.getDisplayMedia({ video: true }).then((s) => { window.__screen = s.getVideoTracks().length + ' track'; s.getTracks().forEach((t) => t.stop()); }, (e) => { window.__screen = e.name; }); 1`,
    );
    expect(await host.poll('main', 'window.__mic')).not.toBe('NotAllowedError');
    expect(await host.poll('main', 'window.__screen')).toBe('1 track');

    const main = host.window(await host.state(), 'main')!;
    xdotool('windowactivate', '--sync', main.winId);
    xdotool('key', 'ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+minus', 'ctrl+minus');
    await sleep(300);
    expect(await host.eval('main', 'devicePixelRatio')).toBe(1);
  });

  it('loads the noise suppressor from its own scheme and runs it on the audio thread', async () => {
    // The page app reads its WebAssembly with XHR (fetch cannot read this
    // scheme); the files are the ones compiled into the host.
    const assets = readdirSync(join(repoRoot, 'dist', 'assets'));
    const asset = (prefix: string) => `assets/${assets.find((f) => f.startsWith(prefix))}`;
    await host.eval(
      'main',
      `(async () => {
        const x = new XMLHttpRequest();
        x.open('GET', new URL(${JSON.stringify(asset('rnnoise_simd-'))}, document.baseURI).href);
        x.responseType = 'arraybuffer';
        const bytes = await new Promise((res, rej) => { x.onload = () => res(x.response); x.onerror = rej; x.send(); });
        if (!WebAssembly.validate(bytes)) throw new Error('no SIMD');
        const module = await WebAssembly.compile(bytes);
        const ctx = new OfflineAudioContext(1, 96000, 48000);
        await ctx.audioWorklet.addModule(${JSON.stringify(asset('rnnoiseWorklet-'))});
        const buf = ctx.createBuffer(1, 96000, 48000);
        const data = buf.getChannelData(0);
        let seed = 1;
        for (let i = 0; i < data.length; i++) data[i] = (((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff) * 2 - 1) * 0.05;
        const src = ctx.createBufferSource();
        src.buffer = buf;
        const node = new AudioWorkletNode(ctx, 'vorna-rnnoise', { outputChannelCount: [1], processorOptions: { module } });
        src.connect(node).connect(ctx.destination);
        src.start();
        const out = (await ctx.startRendering()).getChannelData(0);
        const energy = (a, from) => { let e = 0; for (let i = from; i < a.length; i++) e += a[i] * a[i]; return e; };
        window.__denoise = energy(out, 48000) / energy(data, 48000);
      })().catch((e) => { window.__denoise = String(e); }); 1`,
    );
    const ratio = await host.poll('main', 'window.__denoise', 30_000);
    expect(typeof ratio).toBe('number');
    // After a second to adapt, white noise comes out much quieter, and not
    // as the silence of a stage that failed to start.
    expect(ratio).toBeLessThan(0.5);
    expect(ratio).toBeGreaterThan(0);
  });

  it('reaches a loopback backend across origins and never navigates away from its own pages', async () => {
    const origins: string[] = [];
    const server: Server = createServer((req, res) => {
      origins.push(String(req.headers.origin));
      res.setHeader('Access-Control-Allow-Origin', 'app://localhost');
      res.setHeader('Access-Control-Allow-Headers', 'authorization');
      res.end('{"pong":true}');
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    try {
      const { port } = server.address() as AddressInfo;
      await host.eval(
        'main',
        `fetch('http://127.0.0.1:${port}/ping', { headers: { authorization: 'Bearer t' } }).then((r) => r.text()).then((t) => { window.__pong = t; }, (e) => { window.__pong = 'failed ' + e; }); 1`,
      );
      expect(await host.poll('main', 'window.__pong')).toBe('{"pong":true}');
      expect(origins).toContain('app://localhost');
    } finally {
      server.close();
    }

    // The gateway: a plain ws:// socket on loopback from our secure origin.
    const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    await new Promise((r) => wss.once('listening', r));
    wss.on('connection', (sock, req) => sock.send(JSON.stringify({ t: 'hello', d: req.headers.origin })));
    try {
      const { port } = wss.address() as AddressInfo;
      await host.eval(
        'main',
        `(() => { const s = new WebSocket('ws://127.0.0.1:${port}/gateway'); s.onmessage = (m) => { window.__ws = m.data; s.close(); }; return 1; })()`,
      );
      expect(JSON.parse(String(await host.poll('main', 'window.__ws')))).toEqual({
        t: 'hello',
        d: 'app://localhost',
      });
    } finally {
      wss.close();
    }

    // The host turns the request down, which ends the load as failed.
    const refused = host.lines.length;
    await host.eval('main', "window.__stay = 1; location.href = 'https://example.org/'; 1");
    await host.waitFor((l) => l.event === 'loaded' && l.label === 'main' && l.ok === false, 10_000, refused);
    expect(await host.eval('main', 'location.href + window.__stay')).toBe('app://localhost/index.html1');
    await host.eval(
      'main',
      "window.open('https://example.org/other'); location.href = 'file:///etc/passwd'; 1",
    );
    // The browser engine refuses a local file by itself and the link goes to
    // the system browser, so no event marks the end here: watch for a while.
    await sleep(500);
    expect(await host.eval('main', 'location.href + window.__stay')).toBe('app://localhost/index.html1');
  });

  it('refuses operations outside the allowed list and bad arguments', async () => {
    expect(await host.invoke('main', 'fs.read_file', { path: '/etc/passwd' })).toEqual({
      ok: false,
      error: 'operation not allowed: fs.read_file',
    });
    expect((await host.invoke('main', 'shortcut.unregister_all')).ok).toBe(false);
    expect((await host.invoke('main', 'store.load', { path: '../outside.json' })).ok).toBe(false);
    const bad = await host.invoke('main', 'set_tray_status', { status: 3 });
    expect(bad.ok).toBe(false);
    expect(bad.error).toMatch(/status/);
    expect((await host.state()).tray.tooltip).toBe('Velicor');
    expect(await host.invoke('main', 'app.version')).toEqual({ ok: true, value: '0.1.34' });
    // An allowed call that takes time answers at once with the number its
    // later reply will carry.
    expect(await host.invoke('main', 'updater.check')).toEqual({ pending: expect.any(Number) });
  });

  it.each([
    ['muted', 'Velicor — mudo'],
    ['connected', 'Velicor — em sala'],
    ['Muted', 'Velicor'],
    ['idle', 'Velicor'],
  ])('set_tray_status %s shows the tooltip %s', async (status, tooltip) => {
    expect(await host.invoke('main', 'set_tray_status', { status })).toEqual({ ok: true, value: null });
    expect((await host.state()).tray.tooltip).toBe(tooltip);
  });

  it('hides the main window on close, keeps the page alive, and a tray click brings it back', async () => {
    await host.eval('main', 'window.__alive = 42');
    expect(await host.invoke('main', 'window.close')).toMatchObject({ ok: true });
    await host.until((s) => host.window(s, 'main')?.visible === false);
    expect(host.alive).toBe(true);

    await clickTray();
    const s = await host.until((st) => !!host.window(st, 'main')?.visible);
    expect(host.window(s, 'main')).toMatchObject({ width: 1200, height: 780 });
    expect(await host.eval('main', 'window.__alive')).toBe(42);
  });

  it('Alt+F4 on the main window also only hides it', async () => {
    const main = host.window(await host.state(), 'main')!;
    xdotool('windowactivate', '--sync', main.winId);
    // Through the window manager, as a user's Alt+F4 arrives.
    xdotool('key', 'alt+F4');
    await host.until((s) => host.window(s, 'main')?.visible === false);
    expect(host.alive).toBe(true);
    await clickTray();
    await host.until((s) => !!host.window(s, 'main')?.visible);
  });

  it('toggle_overlay creates the overlay at the computed place without taking focus, then destroys it', async () => {
    const main = host.window(await host.state(), 'main')!;
    xdotool('windowactivate', '--sync', main.winId);
    const activeBefore = xdotool('getactivewindow');
    const mark = host.lines.length;

    expect(await host.invoke('main', 'toggle_overlay')).toEqual({ ok: true, value: null });
    await host.waitFor((l) => l.event === 'loaded' && l.label === 'overlay', 30_000, mark);
    const s = await host.state();
    const overlay = host.window(s, 'overlay')!;
    expect(overlay).toMatchObject({
      x: 1920 - 300 - 16,
      y: 64,
      width: 300,
      height: 360,
      title: 'Velicor — missões',
    });
    expect(await host.eval('overlay', 'window.__velicorHost.label')).toBe('overlay');
    await sleep(300);
    expect(xdotool('getactivewindow')).toBe(activeBefore);

    expect(await host.invoke('main', 'toggle_overlay')).toEqual({ ok: true, value: null });
    await host.waitFor((l) => l.event === 'window-destroyed' && l.label === 'overlay', 10_000, mark);
    expect(host.window(await host.state(), 'overlay')).toBeUndefined();

    // A third toggle makes a fresh window at the same place.
    const again = host.lines.length;
    await host.invoke('main', 'toggle_overlay');
    await host.waitFor((l) => l.event === 'window-created' && l.label === 'overlay', 10_000, again);
    const third = host.window(await host.until((st) => !!host.window(st, 'overlay')?.visible), 'overlay')!;
    expect([third.x, third.y]).toEqual([1604, 64]);
    // Closing the overlay from its own page destroys it too.
    await host.waitFor((l) => l.event === 'loaded' && l.label === 'overlay', 30_000, again);
    await host.invoke('overlay', 'window.close').catch(() => undefined);
    await host.waitFor((l) => l.event === 'window-destroyed' && l.label === 'overlay', 10_000, again);
  });

  it('delivers a system-wide hotkey to the page that registered it, with Num Lock on or off', async () => {
    const accel = 'CommandOrControl+Shift+F9';
    expect(await host.invoke('main', 'shortcut.is_registered', { shortcut: accel })).toEqual({
      ok: true,
      value: false,
    });
    expect(await host.invoke('main', 'shortcut.register', { shortcut: accel })).toEqual({
      ok: true,
      value: null,
    });
    expect(await host.invoke('main', 'shortcut.is_registered', { shortcut: 'ctrl+shift+f9' })).toEqual({
      ok: true,
      value: true,
    });
    expect((await host.invoke('main', 'shortcut.register', { shortcut: 'Banana' })).ok).toBe(false);

    const pressed = async () =>
      (await host.events('main')).filter(
        (e) => e.name === 'shortcut' && e.payload.shortcut === accel && e.payload.state === 'Pressed',
      ).length;
    const before = await pressed();
    xdotool('key', 'ctrl+shift+F9');
    await host.poll(
      'main',
      `(window.__probe.events.filter((e) => e.includes('Pressed')).length) > ${before}`,
    );
    await host.poll('main', `window.__probe.events.some((e) => e.includes('Released'))`);
    const events = (await host.events('main')).filter((e) => e.name === 'shortcut');
    expect(events.every((e) => e.payload.shortcut === accel)).toBe(true);

    xdotool('key', 'Num_Lock');
    try {
      xdotool('key', 'ctrl+shift+F9');
      await host.poll(
        'main',
        `(window.__probe.events.filter((e) => e.includes('Pressed')).length) > ${before + 1}`,
      );
    } finally {
      xdotool('key', 'Num_Lock');
    }

    expect(await host.invoke('main', 'shortcut.unregister', { shortcut: accel })).toMatchObject({ ok: true });
    // Positive control: a key still registered, pressed after the released
    // one. Key events arrive in order, so once its press is in, a press of
    // the released key would have been too.
    const control = 'CommandOrControl+Shift+F10';
    expect(await host.invoke('main', 'shortcut.register', { shortcut: control })).toMatchObject({ ok: true });
    const after = await pressed();
    xdotool('key', 'ctrl+shift+F9', 'ctrl+shift+F10');
    await host.poll(
      'main',
      `window.__probe.events.some((e) => e.includes('Pressed') && e.toLowerCase().includes('f10'))`,
    );
    expect(await pressed()).toBe(after);
    await host.invoke('main', 'shortcut.unregister', { shortcut: control });
  });

  it('moves the window from a drag area and toggles maximize on a double press', async () => {
    // A marked element of our own on top of the page, handled by the page
    // app's desktop platform like its title bar.
    await host.eval(
      'main',
      `(() => { const d = document.createElement('div'); d.id = 'probe-drag'; d.setAttribute('data-drag-area', '');
        d.style.cssText = 'position:fixed;left:300px;top:200px;width:200px;height:40px;z-index:2147483647;background:#333';
        document.body.appendChild(d); return true; })()`,
    );
    const before = host.window(await host.state(), 'main')!;
    xdotool('windowactivate', '--sync', before.winId);
    await sleep(700);
    const px = before.x + 400;
    const py = before.y + 220;
    xdotool('mousemove', String(px), String(py));
    xdotool('mousedown', '1');
    await sleep(300);
    for (let step = 1; step <= 5; step++) {
      xdotool('mousemove', String(px + step * 20), String(py + step * 10));
      await sleep(50);
    }
    xdotool('mouseup', '1');
    const moved = await host.until((st) => host.window(st, 'main')!.x !== before.x);
    expect(host.window(moved, 'main')).toMatchObject({
      x: before.x + 100,
      y: before.y + 50,
      width: 1200,
      height: 780,
    });

    await sleep(700);
    const after = host.window(moved, 'main')!;
    xdotool('mousemove', String(after.x + 400), String(after.y + 220));
    xdotool('click', '--repeat', '2', '--delay', '80', '1');
    await host.until((st) => host.window(st, 'main')!.maximized);
    await host.invoke('main', 'window.toggle_maximize');
    await host.until((st) => !host.window(st, 'main')!.maximized);
    await host.eval('main', "document.getElementById('probe-drag').remove(); true");
  });

  it('resizes from its edges but never below 960 × 620', async () => {
    const before = host.window(await host.state(), 'main')!;
    xdotool('windowactivate', '--sync', before.winId);
    await sleep(700);
    const drag = async (fromX: number, fromY: number, dx: number, dy: number) => {
      xdotool('mousemove', String(fromX), String(fromY));
      // Let the edge cursor settle before pressing.
      await sleep(100);
      xdotool('mousedown', '1');
      await sleep(300);
      for (let step = 1; step <= 4; step++) {
        xdotool('mousemove', String(fromX + (dx * step) / 4), String(fromY + (dy * step) / 4));
        await sleep(50);
      }
      xdotool('mouseup', '1');
    };
    // Injected input can be lost while a loaded display settles (the press
    // lands before the window is ready for it); a lost drag is made again.
    const dragUntil = async (args: [number, number, number, number], done: (st: HostState) => boolean) => {
      for (let attempt = 1; ; attempt++) {
        await drag(...args);
        try {
          return await host.until(done, 4000);
        } catch (err) {
          if (attempt >= 3) throw err;
          // Escape ends a window-manager move or resize still waiting for a
          // release it missed, which would swallow the next drag.
          xdotool('key', 'Escape');
          xdotool('mouseup', '1');
          xdotool('windowactivate', '--sync', before.winId);
          await sleep(700);
        }
      }
    };
    // Right edge: wider.
    let s = await dragUntil(
      [before.x + before.width - 2, before.y + 300, 100, 0],
      (st) => host.window(st, 'main')!.width === before.width + 100,
    );
    expect(host.window(s, 'main')).toMatchObject({
      x: before.x,
      width: before.width + 100,
      height: before.height,
    });
    // Bottom-right corner dragged far inwards: stops at the minimum.
    const w = host.window(s, 'main')!;
    await sleep(700);
    s = await dragUntil(
      [w.x + w.width - 2, w.y + w.height - 2, -600, -400],
      (st) => host.window(st, 'main')!.height <= 620,
    );
    await sleep(300);
    expect(host.window(await host.state(), 'main')).toMatchObject({ width: 960, height: 620 });
  });

  it('keeps prefs.json in the per-user data folder, written on save', async () => {
    // The page app's own preference mirror shares this file; a key of our
    // own keeps the two apart.
    const file = join(host.dataHome, 'com.vorna.desktop', 'prefs.json');
    const onDisk = () =>
      existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>) : {};
    expect((await host.invoke('main', 'store.load', { path: 'prefs.json' })).ok).toBe(true);
    await host.invoke('main', 'store.set', { path: 'prefs.json', key: 'probe.key', value: { n: 1 } });
    expect(onDisk()['probe.key']).toBeUndefined();
    expect(await host.invoke('main', 'store.save', { path: 'prefs.json' })).toMatchObject({ ok: true });
    expect(onDisk()['probe.key']).toEqual({ n: 1 });
    const entries = (await host.invoke('main', 'store.entries', { path: 'prefs.json' })).value as Array<
      [string, unknown]
    >;
    expect(entries).toContainEqual(['probe.key', { n: 1 }]);
    expect(await host.invoke('main', 'store.delete', { path: 'prefs.json', key: 'probe.key' })).toEqual({
      ok: true,
      value: true,
    });
  });
});

describe.skipIf(noDisplay)('desktop host tray menu', () => {
  it('"Sair" ends the program with code 0 and keeps what the page wrote but had not saved yet', async () => {
    const host = await HostProbe.start();
    try {
      await host.invoke('main', 'store.load', { path: 'prefs.json' });
      await host.invoke('main', 'store.set', { path: 'prefs.json', key: 'vorna.sfx', value: '0' });
      const { tray } = await host.until((st) => st.tray.visible && st.tray.width > 0);
      const shown = visibleWindows();
      xdotool(
        'mousemove',
        String(tray.x + Math.floor(tray.width / 2)),
        String(tray.y + Math.floor(tray.height / 2)),
      );
      xdotool('click', '3');
      // Keys go to the menu once the window manager shows it.
      await newVisibleWindow(shown);
      // The menu holds "Abrir a Velicor" then "Sair".
      xdotool('key', 'Down', 'Down', 'Return');
      expect(await host.exitCode()).toBe(0);
      const saved = JSON.parse(
        readFileSync(join(host.dataHome, 'com.vorna.desktop', 'prefs.json'), 'utf8'),
      ) as Record<string, unknown>;
      expect(saved['vorna.sfx']).toBe('0');
    } finally {
      await host.stop();
    }
  });
});

describe.skipIf(noDisplay)('desktop host start-up failure', () => {
  it('prints one error line and exits when the display cannot be opened', () => {
    const home = mkdtempSync(join(tmpdir(), 'velicor-host-'));
    try {
      const r = spawnSync(join(hostBinDir(), 'velicor'), [], {
        env: { ...hostEnv(home), DISPLAY: ':9999', QT_QPA_PLATFORM: 'xcb' },
        encoding: 'utf8',
        timeout: 30_000,
      });
      expect(r.status).not.toBe(0);
      expect(r.stderr).toMatch(/^erro ao iniciar a Velicor: .+/m);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
