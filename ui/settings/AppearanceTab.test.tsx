// @vitest-environment jsdom
import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { interfaceSounds } from '../../voice/sounds';
import { setPlatform } from '../platform/platform';
import { getUiScale, setUiScale, stepUiScale } from '../shell/uiScale';
import { AppearanceTab } from './AppearanceTab';
import { mountWithStore } from './testSupport';

beforeEach(() => {
  localStorage.clear();
  setUiScale(1);
});
afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

const mount = () => mountWithStore(<AppearanceTab />);
const sw = (name: string) => screen.getByRole('switch', { name: new RegExp(name) }) as HTMLInputElement;
const selected = () => screen.getByRole('radio', { checked: true }).textContent;

describe('"Aparência"', () => {
  it('a size button applies its factor; the selection follows the size keys while open', async () => {
    const { user } = await mount();
    expect(screen.getAllByRole('radio').map((b) => b.textContent)).toEqual([
      'Compacto (90%)',
      'Normal (100%)',
      'Grande (110%)',
      'Maior (125%)',
    ]);
    expect(selected()).toBe('Normal (100%)');
    await user.click(screen.getByRole('radio', { name: 'Maior (125%)' }));
    expect(getUiScale()).toBe(1.25);
    expect(localStorage.getItem('vorna.uiScale')).toBe('1.25');
    act(() => void stepUiScale(-1));
    expect(selected()).toBe('Grande (110%)');
  });

  it('switches keep their state across a reload of the page', async () => {
    const first = await mount();
    await first.user.click(sw('Mensagens privadas'));
    await first.user.click(sw('Sons da interface'));
    expect(JSON.parse(localStorage.getItem('vorna.notify') ?? '{}')).toEqual({ dms: false, servers: true });
    expect(localStorage.getItem('vorna.sfx')).toBe('off');
    cleanup();
    await mount();
    expect(sw('Mensagens privadas').checked).toBe(false);
    expect(sw('Mensagens nos servidores').checked).toBe(true);
    expect(sw('Sons da interface').checked).toBe(false);
  });

  it('turning the sounds off plays nothing; turning them on plays the sample', async () => {
    // The audio context is reached only by a cue that is really played.
    const played = vi
      .spyOn(interfaceSounds as unknown as { context: () => null }, 'context')
      .mockReturnValue(null);
    const { user } = await mount();
    await user.click(sw('Sons da interface'));
    expect(played).not.toHaveBeenCalled();
    await user.click(sw('Sons da interface'));
    expect(played).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('vorna.sfx')).toBe('on');
  });
});
