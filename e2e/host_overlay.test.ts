// The missions overlay of the desktop host over a fullscreen window that has
// the focus, as a game in borderless fullscreen would: opened by the global
// shortcut, it stays above that window, never takes its focus, stays out of
// the taskbar, ticks missions off for everyone, follows the main window's
// server, keeps working with the main window hidden in the tray, and reopens
// where the user dragged it. The desktop build talks to the backend on its
// fixed local port. A picture of the overlay over the other window lands in
// e2e/out/.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_API_BASE } from '../net/config';
import { chromiumArgs, freePort, removeDataDir, repoRoot, startBackend, type Backend } from './harness';
import { HostProbe, sleep, xdotool, type HostState } from './host_probe';
import { parts, skipWithout } from './needs';
import { openApp, restClient, signUp, type Account } from './voice_helpers';

const desktopPort = Number(new URL(DESKTOP_API_BASE).port);
const portFree = await freePort(desktopPort).then(
  () => true,
  () => false,
);

const HOTKEY = {
  type: 'key',
  accelerator: 'CommandOrControl+Shift+F10',
  label: 'Ctrl + Shift + F10',
  key: 'F10',
  ctrl: true,
  alt: false,
  shift: true,
};
const GAME_TITLE = 'Jogo em tela cheia';
// A colour no view of ours paints: where it shows, the game is on top.
const GAME_RGB = [40, 200, 90];

function xprop(id: string, ...names: string[]): string {
  return execFileSync('xprop', ['-id', id, ...names], { encoding: 'utf8' });
}

/** The windows the window manager lists for taskbars and pagers. */
function clientList(): string[] {
  const out = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST'], { encoding: 'utf8' });
  return (out.match(/0x[0-9a-f]+/gi) ?? []).map((h) => String(parseInt(h, 16)));
}

/** The colour of one screen pixel. */
function pixel(x: number, y: number): number[] {
  const out = execFileSync('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], {
    encoding: 'utf8',
  });
  const m = out.match(/\((\d+),(\d+),(\d+)/);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [];
}

const isGame = (rgb: number[]) => rgb.every((v, i) => Math.abs(v - GAME_RGB[i]!) < 12);

describe.skipIf(
  skipWithout({
    ...parts.backendBuild(),
    ...parts.pageBuild(),
    ...parts.chromium(),
    ...parts.display(),
    [`the desktop backend port ${desktopPort} free`]: portFree,
  }),
)('missions overlay of the desktop host over a fullscreen window', () => {
  let backend: Backend;
  let host: HostProbe;
  const browsers: Browser[] = [];
  let gameProcess: ChildProcess | undefined;
  let gameProfile = '';
  let gameId = '';
  let lia: Page;
  let sara: Account;
  const servers: Array<{ id: string; name: string }> = [];

  async function overlayState(s?: HostState) {
    return host.window(s ?? (await host.state()), 'overlay');
  }

  /** Presses the shortcut where the game has the focus and waits for the overlay to open or close. */
  async function pressShortcut(expectOpen: boolean) {
    const mark = host.lines.length;
    xdotool('key', 'ctrl+shift+F10');
    if (expectOpen) await host.waitFor((l) => l.event === 'loaded' && l.label === 'overlay', 30_000, mark);
    else await host.waitFor((l) => l.event === 'window-destroyed' && l.label === 'overlay', 10_000, mark);
  }

  async function overlayRow(title: string) {
    await host.poll(
      'overlay',
      `[...document.querySelectorAll('.overlay-row')].some((b) => b.textContent === ${JSON.stringify(title)})`,
    );
    const rect = (await host.eval(
      'overlay',
      `(() => { const b = [...document.querySelectorAll('.overlay-row')].find((b) => b.textContent === ${JSON.stringify(title)}); const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2, b.getAttribute('aria-pressed')]; })()`,
    )) as [number, number, string];
    return rect;
  }

  beforeAll(async () => {
    backend = await startBackend({ port: desktopPort });
    const rest = restClient(backend);
    sara = await signUp(backend, 'Sara');
    const lia_ = await signUp(backend, 'Lia');
    for (const name of ['Esquadrão', 'Raid']) {
      const made = await rest<{ id: string; name: string; inviteCode: string }>('/servers', sara.token, {
        name,
      });
      await rest('/servers/join', lia_.token, { inviteCode: made.data.inviteCode });
      servers.push(made.data);
    }
    await rest(`/servers/${servers[0]!.id}/quests`, sara.token, { title: 'Achar o relógio na Customs' });
    await rest(`/servers/${servers[0]!.id}/quests`, sara.token, { title: 'Extrair pela Woods' });

    host = await HostProbe.start();
    const seed = {
      'vorna.token': sara.token,
      'vorna.keybinds': JSON.stringify({ toggleOverlay: HOTKEY }),
      'vorna.activeServerId': servers[0]!.id,
    };
    const reloaded = host.lines.length;
    await host.eval(
      'main',
      `Object.entries(${JSON.stringify(seed)}).forEach(([k, v]) => localStorage.setItem(k, v)); setTimeout(() => location.reload(), 0); 1`,
    );
    // A script sent while the page reloads may never be answered.
    await host.waitFor((l) => l.event === 'loaded' && l.label === 'main', 60_000, reloaded);
    await host.poll('main', `document.body.innerText.includes('Esquadrão')`, 30_000);

    // The browser user watches the same list.
    lia = await openApp(backend, browsers, lia_);
    await lia
      .getByRole('navigation', { name: 'Servidores' })
      .getByRole('button', { name: 'Esquadrão', exact: true })
      .click();
    await lia.locator('.sb-quests').click();
    await lia.getByRole('button', { name: 'Achar o relógio na Customs', exact: true }).waitFor();

    // The "game": a fullscreen window of another program, in front and focused.
    gameProfile = mkdtempSync(join(tmpdir(), 'velicor-game-'));
    gameProcess = spawn(
      '/usr/bin/chromium',
      [
        ...chromiumArgs.filter((a) => a !== '--headless'),
        `--user-data-dir=${gameProfile}`,
        // No warning bar about the test flags across the top of the "game".
        '--test-type',
        '--start-fullscreen',
        `data:text/html,<title>${GAME_TITLE}</title><body style="margin:0;background:rgb(${GAME_RGB.join(',')})">`,
      ],
      { stdio: 'ignore' },
    );
    for (let i = 0; i < 100 && !gameId; i++) {
      try {
        gameId = xdotool('search', '--name', GAME_TITLE).split('\n')[0] ?? '';
      } catch {
        // Not mapped yet: xdotool fails when nothing matches.
        await sleep(100);
      }
    }
    xdotool('windowactivate', '--sync', gameId);
    for (let i = 0; i < 100 && !isGame(pixel(1700, 300)); i++) await sleep(100);
  }, 180_000);

  afterAll(async () => {
    // Each step runs even when an earlier one fails, so nothing is left holding the port.
    const steps = [
      async () => {
        for (const b of browsers) await b.close();
      },
      async () => host?.stop(),
      async () => {
        if (!backend) return;
        await backend.stop();
        removeDataDir(backend);
      },
      async () => {
        if (!gameProcess || gameProcess.exitCode !== null) return;
        const exited = new Promise((r) => gameProcess!.once('exit', r));
        gameProcess.kill();
        await exited;
      },
      async () => {
        if (gameProfile) rmSync(gameProfile, { recursive: true, force: true, maxRetries: 5 });
      },
    ];
    for (const step of steps) await step().catch(() => undefined);
  });

  it('opens with the global shortcut above the focused fullscreen window, without taking its focus or a taskbar entry', async () => {
    expect(xprop(gameId, '_NET_WM_STATE')).toMatch(/_NET_WM_STATE_FULLSCREEN/);
    expect(xdotool('getactivewindow')).toBe(gameId);

    await pressShortcut(true);
    const overlay = (await overlayState())!;
    expect(overlay).toMatchObject({ x: 1920 - 300 - 16, y: 64, width: 300, height: 360 });
    await host.poll('overlay', `document.body.innerText.includes('Achar o relógio na Customs')`, 20_000);

    // Out of the window manager's hands, so no fullscreen window can cover
    // it; not a client the taskbar lists, and never to be given the focus.
    expect(execFileSync('xwininfo', ['-id', overlay.winId], { encoding: 'utf8' })).toMatch(
      /Override Redirect State: yes/,
    );
    expect(clientList()).not.toContain(overlay.winId);
    expect(clientList()).toContain(gameId);
    const state = xprop(overlay.winId, '_NET_WM_STATE', 'WM_HINTS');
    expect(state).toMatch(/_NET_WM_STATE_SKIP_TASKBAR/);
    expect(state).toMatch(/_NET_WM_STATE_ABOVE/);
    expect(state).toMatch(/Client accepts input or input focus: False/);
    expect(xdotool('getactivewindow')).toBe(gameId);
    // On screen above the game: the panel's pixels, not the game's.
    await expect.poll(() => isGame(pixel(overlay.x + 150, overlay.y + 60)), { timeout: 10_000 }).toBe(false);
    expect(isGame(pixel(overlay.x - 40, overlay.y + 60))).toBe(true);
    // See-through where the page paints nothing: the margin around the panel
    // shows the game itself, and the panel's translucent fill is the game
    // darkened, not a black backdrop with earlier frames left on it.
    for (const [dx, dy] of [
      [2, 2],
      [150, 2],
      [297, 180],
      [150, 357],
    ]) {
      expect(pixel(overlay.x + dx!, overlay.y + dy!), `margin pixel +${dx}+${dy}`).toSatisfy(isGame);
    }
    const fill = pixel(overlay.x + 150, overlay.y + 300);
    expect(fill[1]!).toBeGreaterThan(fill[0]! + 20);
    expect(fill[1]!).toBeLessThan(GAME_RGB[1]!);

    const outDir = join(repoRoot, 'e2e', 'out');
    mkdirSync(outDir, { recursive: true });
    execFileSync('import', [
      '-window',
      'root',
      '-crop',
      `${300 + 160}x${360 + 100}+${overlay.x - 120}+${overlay.y - 40}`,
      join(outDir, 'missions-overlay-desktop.png'),
    ]);
  });

  it('ticks a mission off with a click that leaves the focus with the game, and the browser user sees it done', async () => {
    const overlay = (await overlayState())!;
    const [x, y, pressed] = await overlayRow('Achar o relógio na Customs');
    expect(pressed).toBe('false');
    xdotool('mousemove', String(Math.round(overlay.x + x)), String(Math.round(overlay.y + y)));
    xdotool('click', '1');
    await host.poll(
      'overlay',
      `[...document.querySelectorAll('.overlay-row')].some((b) => b.textContent === 'Achar o relógio na Customs' && b.getAttribute('aria-pressed') === 'true')`,
    );
    await lia.getByRole('button', { name: 'Reabrir' }).waitFor({ timeout: 15_000 });
    expect(await lia.locator('.mission-by').textContent()).toBe('por Sara');
    expect(xdotool('getactivewindow')).toBe(gameId);
    // And a change by the browser user reaches the overlay.
    const field = lia.getByPlaceholder(/^Nova missão/);
    await field.fill('Vender os relógios');
    await field.press('Enter');
    await overlayRow('Vender os relógios');
  });

  it('follows the server chosen in the main window', async () => {
    await host.eval(
      'main',
      `[...document.querySelectorAll('nav[aria-label="Servidores"] button')].find((b) => b.getAttribute('aria-label') === 'Raid' || b.title === 'Raid').click(); 1`,
    );
    await host.poll('overlay', `document.querySelector('.overlay-name').textContent === 'Raid'`);
    await host.poll('overlay', `document.body.innerText.includes('Sem missões')`);
    await host.eval(
      'main',
      `[...document.querySelectorAll('nav[aria-label="Servidores"] button')].find((b) => b.getAttribute('aria-label') === 'Esquadrão' || b.title === 'Esquadrão').click(); 1`,
    );
    await overlayRow('Vender os relógios');
  });

  it('is dragged by its header and reopens there, also with the main window hidden in the tray', async () => {
    const before = (await overlayState())!;
    const fromX = before.x + 100;
    const fromY = before.y + 6 + 14;
    xdotool('mousemove', String(fromX), String(fromY));
    xdotool('mousedown', '1');
    await sleep(200);
    for (let step = 1; step <= 6; step++) {
      xdotool('mousemove', String(fromX - step * 50), String(fromY + step * 30));
      await sleep(50);
    }
    xdotool('mouseup', '1');
    const moved = (
      await host.until((s) => (host.window(s, 'overlay')?.x ?? before.x) <= before.x - 250)
    ).windows.find((w) => w.label === 'overlay')!;
    expect(moved.y).toBe(before.y + 180);
    expect(xdotool('getactivewindow')).toBe(gameId);
    // Stored once the move settles.
    const prefsFile = join(host.dataHome, 'com.vorna.desktop', 'prefs.json');
    await expect
      .poll(() => {
        try {
          return (JSON.parse(readFileSync(prefsFile, 'utf8')) as Record<string, unknown>)[
            'host.overlayPosition'
          ];
        } catch {
          return undefined;
        }
      })
      .toEqual({ x: moved.x, y: moved.y });

    await pressShortcut(false);
    // The title bar's own close button: the probe's bridge calls would take
    // the page's channel over, and the page must keep its own.
    await host.eval(
      'main',
      `document.querySelector('.titlebar [aria-label="Fechar"], [aria-label="Fechar"]').click(); 1`,
    );
    await host.until((s) => host.window(s, 'main')?.visible === false);
    xdotool('windowactivate', '--sync', gameId);

    await pressShortcut(true);
    const again = (await overlayState())!;
    expect([again.x, again.y]).toEqual([moved.x, moved.y]);
    await overlayRow('Vender os relógios');
    expect(xdotool('getactivewindow')).toBe(gameId);
    // Its own close button closes it.
    const mark = host.lines.length;
    await host.eval('overlay', `document.querySelector('[aria-label="Fechar overlay"]').click(); 1`);
    await host.waitFor((l) => l.event === 'window-destroyed' && l.label === 'overlay', 10_000, mark);
  });
});
