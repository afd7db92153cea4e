// How the desktop host starts on desktops unlike the test display: a second
// launch, a desktop without a system tray, and the start-up failures a user
// can meet (no display, a data folder it cannot write, a prefs.json it
// cannot read).
import { spawn } from 'node:child_process';
import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sanitizerReport } from './exitCheck';
import { PrivateDisplay } from './host_display';
import { HostProbe, hostBinDir, hostEnv, sleep } from './host_probe';

const display = process.env.DISPLAY;

/** Runs the shipped program to its end; resolves with its code and standard error. */
function launch(
  env: NodeJS.ProcessEnv,
  wrap: string[] = [],
): Promise<{ code: number | null; stderr: string }> {
  const program = join(hostBinDir(), 'velicor');
  const [cmd, ...args] = [...wrap, program];
  const child = spawn(cmd, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c: Buffer) => (stderr += c.toString()));
  const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
  return new Promise((res) =>
    child.once('close', (code) => {
      clearTimeout(timer);
      res({ code, stderr });
    }),
  );
}

describe.skipIf(!display)('a second launch', () => {
  let home: string;
  beforeAll(() => {
    home = mkdtempSync(join(tmpdir(), 'velicor-host-'));
  });
  afterAll(() => rmSync(home, { recursive: true, force: true }));

  it('shows and focuses the running window and ends with 0, also after the first one crashed', async () => {
    const first = await HostProbe.start({}, { dataHome: home });
    let second: HostProbe | undefined;
    try {
      await first.invoke('main', 'window.close');
      await first.until((s) => first.window(s, 'main')?.visible === false);

      const r = await launch(hostEnv(home));
      expect(sanitizerReport(r.stderr)).toBeUndefined();
      expect(r).toEqual({ code: 0, stderr: '' });
      const shown = await first.until(
        (s) => !!first.window(s, 'main')?.visible && first.window(s, 'main')!.active,
      );
      expect(shown.windows.map((w) => w.label)).toEqual(['main']);
      expect(first.alive).toBe(true);

      // A crash leaves its lock file and socket behind; the next launch
      // still becomes the running program, and hands over in turn.
      await first.kill();
      second = await HostProbe.start({}, { dataHome: home });
      await second.invoke('main', 'window.minimize');
      await second.until((s) => !!second!.window(s, 'main')?.minimized);
      expect((await launch(hostEnv(home))).code).toBe(0);
      await second.until((s) => !second!.window(s, 'main')!.minimized && second!.window(s, 'main')!.active);
    } finally {
      await first.kill();
      await second?.stop();
    }
  }, 240_000);

  it('a restart hands the running role to the new process instead of to the one ending', async () => {
    const data = mkdtempSync(join(tmpdir(), 'velicor-host-'));
    const lock = join(data, 'com.vorna.desktop', 'instance.lock');
    const pidIn = () => (existsSync(lock) ? Number(readFileSync(lock, 'utf8').split('\n')[0]) : 0);
    const alive = (pid: number) => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    };
    let next = 0;
    try {
      const first = await HostProbe.start({}, { dataHome: data });
      const firstPid = pidIn();
      expect(alive(firstPid)).toBe(true);
      await first.eval(
        'main',
        `new QWebChannel(qt.webChannelTransport, (c) => c.objects.host.invoke('process.restart', {}, () => {})); 1`,
      );
      expect(await first.exitCode()).toBe(0);
      await first.stop();
      const deadline = Date.now() + 60_000;
      while (!(pidIn() !== firstPid && alive(pidIn()))) {
        if (Date.now() > deadline) throw new Error('the restarted program never took the lock');
        await sleep(50);
      }
      next = pidIn();
      const r = await launch(hostEnv(data));
      expect(r).toEqual({ code: 0, stderr: '' });
      expect(alive(next)).toBe(true);
    } finally {
      if (next && alive(next)) process.kill(next, 'SIGKILL');
      rmSync(data, { recursive: true, force: true });
    }
  }, 240_000);

  it('keeps launches on other data folders apart', async () => {
    const a = await HostProbe.start();
    const b = await HostProbe.start();
    try {
      expect(a.alive && b.alive).toBe(true);
      expect(await b.invoke('main', 'app.version')).toEqual({ ok: true, value: '0.1.34' });
    } finally {
      await a.stop();
      await b.stop();
    }
  }, 240_000);
});

describe.skipIf(!display)('a desktop without a system tray', () => {
  let screen: PrivateDisplay;
  let host: HostProbe;
  beforeAll(async () => {
    screen = await PrivateDisplay.start();
    host = await HostProbe.start({ DISPLAY: screen.display });
  }, 180_000);
  afterAll(async () => {
    await host?.stop();
    await screen?.stop();
  });

  const wmState = (winId: string) => screen.run('xprop', '-id', winId, 'WM_STATE');

  it('minimises the main window on close instead of hiding it for good', async () => {
    expect((await host.state()).trayAvailable).toBe(false);
    await host.eval('main', 'window.__alive = 7');
    expect(await host.invoke('main', 'window.close')).toMatchObject({ ok: true });
    const s = await host.until((st) => !!host.window(st, 'main')?.minimized);
    const main = host.window(s, 'main')!;
    expect(main.visible).toBe(true);
    // Iconic for the window manager: on the taskbar, one click from back.
    expect(wmState(main.winId)).toMatch(/window state: Iconic/);
    screen.run('xdotool', 'windowactivate', main.winId);
    await host.until((st) => !host.window(st, 'main')!.minimized);
    expect(await host.eval('main', 'window.__alive')).toBe(7);
  });

  it('hides on close once a tray appears, and brings the window back when the tray goes away', async () => {
    screen.startTray();
    await host.until((st) => st.trayAvailable && st.tray.width > 0);
    await host.invoke('main', 'window.close');
    await host.until((st) => host.window(st, 'main')?.visible === false);

    await screen.stopTray();
    const s = await host.until((st) => !st.trayAvailable && !!host.window(st, 'main')?.visible);
    expect(host.window(s, 'main')!.minimized).toBe(true);
    await host.invoke('main', 'window.close');
    await host.until((st) => host.window(st, 'main')?.visible === true && host.window(st, 'main')!.minimized);
  });
});

describe('start-up failures', () => {
  let home: string;
  beforeAll(() => {
    home = mkdtempSync(join(tmpdir(), 'velicor-host-'));
    chmodSync(home, 0o755);
  });
  afterAll(() => rmSync(home, { recursive: true, force: true }));

  // Tests run as root, who may read and write anything; the program then
  // runs as an unprivileged user so permissions apply to it.
  const asRoot = process.getuid?.() === 0;
  const nobody = 65534;
  const unprivileged = asRoot ? ['setpriv', `--reuid=${nobody}`, `--regid=${nobody}`, '--clear-groups'] : [];
  const dataFolder = (name: string) => join(home, name, 'com.vorna.desktop');

  function oneLine(stderr: string, reason: RegExp) {
    const lines = stderr.split('\n').filter(Boolean);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(new RegExp(`^erro ao iniciar a Velicor: ${reason.source}`));
  }

  it.each([
    ['no display named', { DISPLAY: '' }, /nenhuma tela disponível/],
    ['a display that does not answer', { DISPLAY: ':9999' }, /não foi possível abrir a tela :9999/],
  ])('%s', async (_name, env, reason) => {
    const data = mkdtempSync(join(home, 'display-'));
    const r = await launch({ ...hostEnv(data), WAYLAND_DISPLAY: '', QT_QPA_PLATFORM: '', ...env });
    expect(r.code).toBe(1);
    oneLine(r.stderr, reason);
  });

  it('a data folder taken by a file', async () => {
    const xdg = join(home, 'file-in-the-way');
    mkdirSync(xdg);
    writeFileSync(join(xdg, 'com.vorna.desktop'), 'not a folder');
    const r = await launch(hostEnv(xdg));
    expect(r.code).toBe(1);
    oneLine(r.stderr, /a pasta de dados .*com\.vorna\.desktop não pode ser usada/);
  });

  it('a data folder the user may not write to', async () => {
    const folder = dataFolder('read-only');
    mkdirSync(folder, { recursive: true });
    chmodSync(join(home, 'read-only'), 0o755);
    chmodSync(folder, 0o555);
    if (asRoot) chownSync(join(home, 'read-only'), nobody, nobody);
    const r = await launch(hostEnv(join(home, 'read-only')), unprivileged);
    expect(r.code).toBe(1);
    oneLine(r.stderr, /não é possível gravar na pasta de dados .*com\.vorna\.desktop/);
  });

  it('a prefs.json the user may not read, which stays exactly as it was', async () => {
    const folder = dataFolder('unreadable');
    mkdirSync(folder, { recursive: true });
    const prefs = join(folder, 'prefs.json');
    writeFileSync(prefs, '{"vorna.token": "keep-me"}');
    chmodSync(prefs, 0o000);
    if (asRoot) {
      chownSync(join(home, 'unreadable'), nobody, nobody);
      chownSync(folder, nobody, nobody);
    }
    const before = statSync(prefs);
    const r = await launch(hostEnv(join(home, 'unreadable')), unprivileged);
    expect(r.code).toBe(1);
    oneLine(r.stderr, /não foi possível ler .*prefs\.json \(Permission denied\)/);
    const after = statSync(prefs);
    expect([after.mode, after.mtimeMs, after.size, after.uid]).toEqual([
      before.mode,
      before.mtimeMs,
      before.size,
      before.uid,
    ]);
    chmodSync(prefs, 0o600);
    expect(readFileSync(prefs, 'utf8')).toBe('{"vorna.token": "keep-me"}');
    expect(existsSync(prefs + '.bad')).toBe(false);
  });
});
