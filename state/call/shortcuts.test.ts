// @vitest-environment jsdom
import { afterEach, expect, it } from 'vitest';
import { signedIn, type Harness } from '../testSupport';

let h: Harness | null = null;
afterEach(() => h?.store.dispose());

it('in a store built the way the main window builds it, one shortcut press mutes once and sounds once', async () => {
  const keybinds = JSON.stringify({ toggleMute: { type: 'mouse', button: 3, label: 'Mouse 4' } });
  h = await signedIn(
    {},
    {
      prefs: { 'vorna.keybinds': keybinds },
      call: { keyTarget: window },
    },
  );
  window.dispatchEvent(new MouseEvent('mousedown', { button: 3, cancelable: true }));
  expect(h.store.getSnapshot().call.selfMuted).toBe(true);
  expect(h.sounds.played).toEqual(['mute']);
});
