// System-wide hotkeys of the desktop host on X11 as a user meets them: a key
// held down acts once, and the grabs follow the page (a reload or a changed
// binding leaves no key grabbed behind).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HostProbe, xdotool } from './host_probe';

const display = process.env.DISPLAY;
const MUTE = 'CommandOrControl+Shift+F9';
const DEAFEN = 'CommandOrControl+Shift+F10';

describe.skipIf(!display)('desktop host hotkeys', () => {
  let host: HostProbe;

  beforeAll(async () => {
    host = await HostProbe.start();
  });
  afterAll(async () => {
    await host?.stop();
  });

  const shortcutEvents = async (accel: string, state: string) =>
    (await host.events('main')).filter(
      (e) => e.name === 'shortcut' && e.payload.shortcut === accel && e.payload.state === state,
    ).length;

  /** A field of the page's own with the keyboard focus; counts what reaches it. */
  async function focusedField() {
    const main = host.window(await host.state(), 'main')!;
    xdotool('windowactivate', '--sync', main.winId);
    await host.until((s) => !!host.window(s, 'main')?.active);
    await host.eval(
      'main',
      `(() => { let f = document.getElementById('probe-keys'); if (!f) { f = document.createElement('input'); f.id = 'probe-keys';
        f.style.cssText = 'position:fixed;left:10px;top:10px;z-index:2147483647'; document.body.appendChild(f);
        window.__keys = []; f.addEventListener('keydown', (e) => window.__keys.push(e.key + (e.repeat ? ':repeat' : ''))); }
        window.__keys.length = 0; f.focus(); return document.activeElement === f; })()`,
    );
  }
  const keysSeen = async () => (await host.eval('main', 'JSON.stringify(window.__keys)')) as string;

  it('runs the action once while the key is held down and repeating', async () => {
    // Positive control: the same key held in a focused field repeats.
    await focusedField();
    const started = Date.now();
    xdotool('keydown', 'ctrl+shift+F9');
    try {
      await host.poll('main', `window.__keys.filter((k) => k === 'F9:repeat').length >= 5`);
    } finally {
      xdotool('keyup', 'ctrl+shift+F9');
    }
    const fiveRepeats = Date.now() - started;

    expect(await host.invoke('main', 'shortcut.register', { shortcut: MUTE })).toMatchObject({ ok: true });
    xdotool('keydown', 'ctrl+shift+F9');
    try {
      // Held at least as long as it took five repeats to arrive above.
      const until = Date.now() + fiveRepeats * 2;
      await host.poll('main', `Date.now() > ${until}`, fiveRepeats * 2 + 15_000);
    } finally {
      xdotool('keyup', 'ctrl+shift+F9');
    }
    await host.poll('main', `window.__probe.events.some((e) => e.includes('Released'))`);
    expect(await shortcutEvents(MUTE, 'Pressed')).toBe(1);
    expect(await shortcutEvents(MUTE, 'Released')).toBe(1);
    // A second physical press is a second action.
    xdotool('key', 'ctrl+shift+F9');
    await host.poll('main', `window.__probe.events.filter((e) => e.includes('Released')).length === 2`);
    expect(await shortcutEvents(MUTE, 'Pressed')).toBe(2);
    expect(await host.invoke('main', 'shortcut.unregister', { shortcut: MUTE })).toMatchObject({ ok: true });
  });

  it('a changed binding frees the old key for other programs and answers on the new one', async () => {
    const mutesBefore = await shortcutEvents(MUTE, 'Pressed');
    await host.invoke('main', 'shortcut.register', { shortcut: MUTE });
    await host.invoke('main', 'shortcut.unregister', { shortcut: MUTE });
    await host.invoke('main', 'shortcut.register', { shortcut: DEAFEN });
    await focusedField();
    // The old key is no longer grabbed: it reaches the focused window.
    xdotool('key', 'ctrl+shift+F9');
    await host.poll('main', `window.__keys.includes('F9')`);
    xdotool('key', 'ctrl+shift+F10');
    await host.poll('main', `window.__probe.events.some((e) => e.includes(${JSON.stringify(DEAFEN)}))`);
    expect(await keysSeen()).not.toContain('F10');
    expect(await shortcutEvents(MUTE, 'Pressed')).toBe(mutesBefore);
    await host.invoke('main', 'shortcut.unregister', { shortcut: DEAFEN });
  });

  it('a reloaded page starts with no shortcuts grabbed and can register the same ones again', async () => {
    await host.invoke('main', 'shortcut.register', { shortcut: MUTE });
    await host.invoke('main', 'shortcut.register', { shortcut: DEAFEN });
    const mark = host.lines.length;
    await host.eval('main', 'location.reload(); 1');
    await host.waitFor((l) => l.event === 'loaded' && l.label === 'main', 60_000, mark);

    for (const shortcut of [MUTE, DEAFEN])
      expect(await host.invoke('main', 'shortcut.is_registered', { shortcut })).toEqual({
        ok: true,
        value: false,
      });
    await focusedField();
    xdotool('key', 'ctrl+shift+F9');
    await host.poll('main', `window.__keys.includes('F9')`);

    // Registering again after the reload works and delivers to the new page.
    expect(await host.invoke('main', 'shortcut.register', { shortcut: MUTE })).toMatchObject({ ok: true });
    xdotool('key', 'ctrl+shift+F9');
    await host.poll('main', `window.__probe.events.some((e) => e.includes('Pressed'))`);
    await host.invoke('main', 'shortcut.unregister', { shortcut: MUTE });
  });
});
