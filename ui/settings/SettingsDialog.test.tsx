// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPlatform } from '../platform/platform';
import { SettingsDialog } from './SettingsDialog';
import { mountWithStore, type MountOptions } from './testSupport';

beforeEach(() => {
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      enumerateDevices: async () => [],
      getUserMedia: async () => {
        throw new Error('no device');
      },
    },
  });
});
afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        engrenagem
      </button>
      <SettingsDialog open={open} onClose={() => setOpen(false)} />
    </>
  );
}

async function mount(opts: MountOptions = {}) {
  const m = await mountWithStore(<Harness />, opts);
  const section = (name: string) => m.user.click(screen.getByRole('button', { name }));
  const row = (action: string) => document.querySelector(`[data-action="${action}"]`) as HTMLElement;
  const shown = (action: string) => row(action).querySelector('kbd')?.textContent ?? null;
  const record = async (action: string, label: string) => {
    await section('Atalhos');
    await m.user.click(within(row(action)).getByRole('button', { name: `Gravar: ${label}` }));
  };
  return { ...m, section, row, shown, record };
}

const MUTE = 'Mutar/desmutar microfone';
const DEAFEN = 'Ensurdecer (mutar áudio)';

describe('SettingsDialog', () => {
  it.each(['Minha conta', 'Voz e vídeo', 'Atalhos', 'Aparência', 'Sobre', 'Sair da conta'])(
    'Escape closes the dialog from "%s"',
    async (name) => {
      const { section, user } = await mount();
      await section(name);
      await user.keyboard('{Escape}');
      expect(screen.queryByRole('dialog')).toBeNull();
    },
  );

  it('reopening after "Sobre" starts again on "Minha conta"', async () => {
    const { section, user } = await mount();
    await section('Sobre');
    expect(screen.getByRole('heading', { name: 'Sobre' })).toBeTruthy();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'engrenagem' }));
    expect(screen.getByRole('heading', { name: 'Minha conta' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Minha conta' }).getAttribute('aria-current')).toBe('page');
  });
});

describe('"Sair da conta"', () => {
  it('names the user on its button; a press closes the dialog and signs out on the backend', async () => {
    const { section, user, h } = await mount();
    await section('Sair da conta');
    expect(screen.getByText('Você sai da conta neste aparelho; a chamada é encerrada.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Sair (Ana)' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(h.store.getSnapshot().user).toBeNull());
    expect(h.api.signOut).toHaveBeenCalledTimes(1);
    expect(h.tokens.get()).toBeNull();
  });
});

describe('"Atalhos" recording', () => {
  it.each([
    ['Shift alone waits, then Shift+F9', ['{Shift>}', '{F9}{/Shift}'], 'Shift + F9', 'Shift+F9'],
    ['Ctrl, Alt and K', ['{Control>}{Alt>}k{/Alt}{/Control}'], 'Ctrl + Alt + K', 'CommandOrControl+Alt+K'],
    ['the space bar', [' '], 'Space', 'Space'],
  ])('%s', async (_name, presses, label, accelerator) => {
    const { record, user, shown, h, platform } = await mount({ desktop: true });
    await record('toggleMute', MUTE);
    for (const [i, p] of presses.entries()) {
      await user.keyboard(p);
      if (i < presses.length - 1)
        expect(screen.getByText('Pressione tecla ou mouse… (Esc cancela)')).toBeTruthy();
    }
    expect(shown('toggleMute')).toBe(label);
    expect(JSON.parse(h.prefs.data['vorna.keybinds'] ?? '{}').toggleMute.accelerator).toBe(accelerator);
    await act(() => Promise.resolve());
    expect([...platform.hotkeys.keys()]).toEqual([accelerator]);
  });

  it('the keypad 5 records Numpad5 whatever Num Lock says', async () => {
    const { record, shown } = await mount();
    await record('toggleMute', MUTE);
    fireEvent.keyDown(document.body, { key: 'Clear', code: 'Numpad5' });
    expect(shown('toggleMute')).toBe('Numpad5');
  });

  it('Escape cancels the recording without a binding and leaves the dialog open', async () => {
    const { record, user, shown, h } = await mount();
    await record('toggleMute', MUTE);
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.queryByText('Pressione tecla ou mouse… (Esc cancela)')).toBeNull();
    expect(shown('toggleMute')).toBe('—');
    expect(h.prefs.data['vorna.keybinds']).toBeUndefined();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a left click is no binding: it moves the recording to the other row; the fifth button records Mouse 5', async () => {
    const { record, user, row, shown } = await mount();
    await record('toggleMute', MUTE);
    await user.click(within(row('toggleDeafen')).getByRole('button', { name: `Gravar: ${DEAFEN}` }));
    expect(within(row('toggleDeafen')).getByRole('status').textContent).toContain('Pressione');
    expect(shown('toggleMute')).toBe('—');
    fireEvent.mouseDown(document.body, { button: 4 });
    expect(shown('toggleDeafen')).toBe('Mouse 5');
    expect(shown('toggleMute')).toBe('—');
  });

  it('a press already bound to another action moves to the new one, also as a system hotkey', async () => {
    const { record, user, row, shown, h, platform } = await mount({ desktop: true });
    await record('toggleMute', MUTE);
    await user.keyboard('{F9}');
    await act(() => Promise.resolve());
    expect([...platform.hotkeys.keys()]).toEqual(['F9']);
    await user.click(within(row('toggleDeafen')).getByRole('button', { name: `Gravar: ${DEAFEN}` }));
    // Released while recording, or the system would hand F9 to mute instead.
    expect(platform.hotkeys.size).toBe(0);
    await user.keyboard('{F9}');
    expect(shown('toggleMute')).toBe('—');
    expect(shown('toggleDeafen')).toBe('F9');
    expect(Object.keys(JSON.parse(h.prefs.data['vorna.keybinds'] ?? '{}'))).toEqual(['toggleDeafen']);
    await act(() => Promise.resolve());
    expect([...platform.hotkeys.keys()]).toEqual(['F9']);
    await act(async () => {
      platform.pressHotkey('F9');
    });
    expect(h.store.getSnapshot().call.selfDeafened).toBe(true);
  });

  it('"Limpar" unbinds and releases the system hotkey at once', async () => {
    const { record, user, row, shown, platform } = await mount({ desktop: true });
    await record('toggleMute', MUTE);
    await user.keyboard('{F8}');
    await act(() => Promise.resolve());
    expect(platform.hotkeys.has('F8')).toBe(true);
    await user.click(within(row('toggleMute')).getByRole('button', { name: `Limpar: ${MUTE}` }));
    expect(shown('toggleMute')).toBe('—');
    expect(platform.hotkeys.size).toBe(0);
  });

  it('leaving the page ends a recording, so Escape closes again', async () => {
    const { record, section, user } = await mount();
    await record('toggleMute', MUTE);
    await section('Aparência');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('"Voz e vídeo" in the dialog', () => {
  it('the microphone test listens to the device the list shows, and follows a new choice', async () => {
    const captures: unknown[] = [];
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: {
        enumerateDevices: async () => [
          { kind: 'audioinput', deviceId: 'mic-a', label: 'Headset' },
          { kind: 'audioinput', deviceId: 'mic-b', label: 'Webcam' },
        ],
        getUserMedia: vi.fn(async (c: { audio: unknown }) => {
          captures.push(c.audio);
          throw new Error('no capture in tests');
        }),
      },
    });
    const { section, user } = await mount();
    await section('Voz e vídeo');
    const mic = screen.getByRole('combobox', { name: 'Microfone' }) as HTMLSelectElement;
    await waitFor(() => expect(mic.value).toBe('mic-a'));
    await waitFor(() => expect(captures).toContainEqual({ deviceId: { exact: 'mic-a' } }));
    await user.selectOptions(mic, 'mic-b');
    await waitFor(() => expect(captures.at(-1)).toEqual({ deviceId: { exact: 'mic-b' } }));
  });
});
