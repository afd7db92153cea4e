// The settings dialog in the desktop window. A shortcut bound on "Atalhos"
// works as a system-wide hotkey: pressed while another program's window has
// the focus, it toggles mute once per press, also when the key is held down.
// "Sobre" reads the host's version and drives the host's updater; a picture
// of it lands in e2e/out/.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_API_BASE } from '../net/config';
import { freePort, removeDataDir, repoRoot, startBackend, type Backend } from './harness';
import { HostProbe, sleep, xdotool } from './host_probe';
import { onPath, parts, skipWithout } from './needs';
import { signUp } from './voice_helpers';

const desktopPort = Number(new URL(DESKTOP_API_BASE).port);
const portFree = await freePort(desktopPort).then(
  () => true,
  () => false,
);

const atalhos = `[...document.querySelectorAll('button')].find((b) => b.textContent === 'Atalhos')`;
const byLabel = (label: string) => `document.querySelector('button[aria-label=${JSON.stringify(label)}]')`;

describe.skipIf(
  skipWithout({
    ...parts.display(),
    ...parts.backendBuild(),
    xmessage: onPath('xmessage'),
    [`a free port ${desktopPort}`]: portFree,
  }),
)('shortcuts of the desktop window', () => {
  let backend: Backend | undefined;
  let host: HostProbe | undefined;
  let other: ChildProcess | undefined;

  beforeAll(async () => {
    backend = await startBackend({ port: desktopPort });
    const sara = await signUp(backend, 'Sara');
    host = await HostProbe.start();
    await host.eval(
      'main',
      `localStorage.setItem('vorna.token', ${JSON.stringify(sara.token)}); location.reload(); 1`,
    );
    await host.poll('main', `!!${byLabel('Configurações')}`, 30_000);
  }, 180_000);

  afterAll(async () => {
    other?.kill();
    await host?.stop();
    if (backend) {
      await backend.stop();
      removeDataDir(backend);
    }
  });

  it('binds Ctrl+Alt+M on "Atalhos", toggles mute once per press from another window, and moves it to deafen', async () => {
    const h = host!;
    const main = h.window(await h.state(), 'main')!;
    await h.eval('main', `${byLabel('Configurações')}.click(); 1`);
    await h.poll('main', `!!${atalhos}`);
    await h.eval('main', `${atalhos}.click(); 1`);
    await h.poll('main', `!!${byLabel('Gravar: Mutar/desmutar microfone')}`);
    await h.eval('main', `${byLabel('Gravar: Mutar/desmutar microfone')}.click(); 1`);
    await h.poll('main', `document.body.innerText.includes('Pressione tecla ou mouse')`);
    xdotool('windowactivate', '--sync', main.winId);
    await sleep(300);
    xdotool('key', 'ctrl+alt+m');
    expect(
      await h.poll(
        'main',
        `document.querySelector('[data-action="toggleMute"] kbd')?.textContent === 'Ctrl + Alt + M'`,
      ),
    ).toBe(true);
    expect(JSON.parse(String(await h.eval('main', `localStorage.getItem('vorna.keybinds')`)))).toMatchObject({
      toggleMute: { accelerator: 'CommandOrControl+Alt+M' },
    });
    xdotool('key', 'Escape');
    await h.poll('main', `!document.querySelector('[role="dialog"]')`);

    // Every change of the mute button's state is counted from here on.
    await h.eval(
      'main',
      `(() => {
        window.__muteFlips = 0;
        const find = () => document.querySelector('button[aria-label="Mutar"], button[aria-label="Desmutar"]');
        let last = find()?.getAttribute('aria-pressed');
        new MutationObserver(() => {
          const now = find()?.getAttribute('aria-pressed');
          if (now !== last) { last = now; window.__muteFlips++; }
        }).observe(document.body, { subtree: true, attributes: true, childList: true });
        return true;
      })()`,
    );
    expect(await h.eval('main', `${byLabel('Mutar')}?.getAttribute('aria-pressed')`)).toBe('false');

    other = spawn('xmessage', ['-name', 'velicor-other', '-geometry', '300x120+40+40', 'outro programa'], {
      stdio: 'ignore',
    });
    let otherId = '';
    for (let i = 0; i < 50 && !otherId; i++) {
      await sleep(100);
      try {
        otherId = xdotool('search', '--classname', 'velicor-other').split('\n')[0] ?? '';
      } catch {
        // not mapped yet
      }
    }
    expect(otherId).not.toBe('');
    xdotool('windowactivate', '--sync', otherId);
    expect(xdotool('getactivewindow').trim()).toBe(otherId.trim());

    xdotool('key', 'ctrl+alt+m');
    await h.poll('main', `${byLabel('Desmutar')}?.getAttribute('aria-pressed') === 'true'`);
    await sleep(500);
    expect(await h.eval('main', 'window.__muteFlips')).toBe(1);

    // Held down for well past the auto-repeat delay: still one toggle.
    xdotool('keydown', 'ctrl+alt+m');
    await sleep(1500);
    xdotool('keyup', 'ctrl+alt+m');
    await h.poll('main', `${byLabel('Mutar')}?.getAttribute('aria-pressed') === 'false'`);
    await sleep(500);
    expect(await h.eval('main', 'window.__muteFlips')).toBe(2);
    // The other program kept the focus all along.
    expect(xdotool('getactivewindow').trim()).toBe(otherId.trim());

    // Recorded for "Ensurdecer", the same combination reaches the recording
    // (mute does not flip) and moves there; from the other window it now deafens.
    await h.eval('main', `${byLabel('Configurações')}.click(); 1`);
    await h.poll('main', `!!${atalhos}`);
    await h.eval('main', `${atalhos}.click(); 1`);
    await h.poll('main', `!!${byLabel('Gravar: Ensurdecer (mutar áudio)')}`);
    await h.eval('main', `${byLabel('Gravar: Ensurdecer (mutar áudio)')}.click(); 1`);
    await h.poll('main', `document.body.innerText.includes('Pressione tecla ou mouse')`);
    xdotool('windowactivate', '--sync', main.winId);
    await sleep(300);
    xdotool('key', 'ctrl+alt+m');
    await h.poll(
      'main',
      `document.querySelector('[data-action="toggleDeafen"] kbd')?.textContent === 'Ctrl + Alt + M'`,
    );
    expect(
      await h.eval('main', `document.querySelector('[data-action="toggleMute"] kbd')?.textContent`),
    ).toBe('—');
    expect(await h.eval('main', 'window.__muteFlips')).toBe(2);
    xdotool('key', 'Escape');
    await h.poll('main', `!document.querySelector('[role="dialog"]')`);
    xdotool('windowactivate', '--sync', otherId);
    await sleep(300);
    xdotool('key', 'ctrl+alt+m');
    await h.poll('main', `${byLabel('Voltar a ouvir')}?.getAttribute('aria-pressed') === 'true'`);
  });

  it('"Sobre" shows the desktop version and asks the host for updates', async () => {
    const h = host!;
    const button = (text: string) =>
      `[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(text)})`;
    await h.eval('main', `${byLabel('Configurações')}.click(); 1`);
    await h.poll('main', `!!${button('Sobre')}`);
    await h.eval('main', `${button('Sobre')}.click(); 1`);
    await h.poll('main', `/Versão \\d+\\.\\d+\\.\\d+ · desktop/.test(document.body.innerText)`);
    await h.poll('main', `!!${button('Procurar atualização')}`);
    // No update server answers here: a failed check reads as "nothing new".
    await h.eval('main', `${button('Procurar atualização')}.click(); 1`);
    await h.poll('main', `document.body.innerText.includes('Você já está na versão mais recente.')`, 30_000);
    const main = h.window(await h.state(), 'main')!;
    const outDir = join(repoRoot, 'e2e', 'out');
    mkdirSync(outDir, { recursive: true });
    execFileSync('import', ['-window', main.winId, join(outDir, 'settings-about-desktop.png')]);
    xdotool('windowactivate', '--sync', main.winId);
    xdotool('key', 'Escape');
    await h.poll('main', `!document.querySelector('[role="dialog"]')`);
  });
});
