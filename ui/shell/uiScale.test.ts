// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getUiScale, handleScaleKey, loadUiScale, setUiScale, UI_SCALE_EVENT, UI_SCALE_KEY } from './uiScale';
import { windowRole } from './windowRole';
import { updateButtonLabel } from './TitleBar';

beforeEach(() => localStorage.clear());
afterEach(() => setUiScale(1));

describe('loadUiScale', () => {
  it.each([
    [null, 1],
    ['0.9', 0.9],
    ['1.1', 1.1],
    ['1.25', 1.25],
    ['1.5', 1],
    ['abc', 1],
    ['', 1],
  ])('stored %j starts at %d', (stored, expected) => {
    if (stored !== null) localStorage.setItem(UI_SCALE_KEY, stored);
    expect(loadUiScale()).toBe(expected);
  });
});

describe('size keys', () => {
  const press = (key: string, mods: { ctrlKey?: boolean; altKey?: boolean } = { ctrlKey: true }) => {
    const preventDefault = vi.fn();
    const handled = handleScaleKey({ ctrlKey: !!mods.ctrlKey, altKey: !!mods.altKey, key, preventDefault });
    return { handled, prevented: preventDefault.mock.calls.length > 0 };
  };

  it.each([
    [1, '=', 1.1],
    [1, '+', 1.1],
    [1.25, '=', 1.25],
    [1, '-', 0.9],
    [0.9, '-', 0.9],
    [1.25, '0', 1],
  ] as const)('at %d Ctrl+%s gives %d, stores and announces it', (from, key, to) => {
    setUiScale(from);
    const seen: number[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent<number>).detail);
    window.addEventListener(UI_SCALE_EVENT, on);
    expect(press(key)).toEqual({ handled: true, prevented: true });
    window.removeEventListener(UI_SCALE_EVENT, on);
    expect(getUiScale()).toBe(to);
    expect(localStorage.getItem(UI_SCALE_KEY)).toBe(String(to));
    expect(seen).toEqual([to]);
  });

  it.each([
    ['Ctrl+Alt+0', '0', { ctrlKey: true, altKey: true }],
    ['0 without Ctrl', '0', {}],
    ['Ctrl+a', 'a', { ctrlKey: true }],
  ])('%s changes nothing and is not suppressed', (_what, key, mods) => {
    setUiScale(1.1);
    expect(press(key, mods)).toEqual({ handled: false, prevented: false });
    expect(getUiScale()).toBe(1.1);
  });
});

describe('windowRole', () => {
  it.each([
    ['?overlay=1', 'main', 'overlay'],
    ['?overlay=0', 'main', 'main'],
    ['', 'overlay', 'overlay'],
    ['', null, 'main'],
  ] as const)('search %j with label %j is %s', (search, label, role) => {
    expect(windowRole(search, () => label)).toBe(role);
  });
  it('falls back to the main window when the host cannot tell', () => {
    expect(
      windowRole('', () => {
        throw new Error('no host');
      }),
    ).toBe('main');
  });
});

describe('update button label', () => {
  it.each([
    ['1.2.0', false, null, 'Atualizar para v1.2.0'],
    ['1.2.0', true, null, 'Baixando…'],
    ['1.2.0', true, 42, 'Baixando… 42%'],
  ] as const)('%s installing=%s at %s reads %j', (v, installing, pct, text) => {
    expect(updateButtonLabel(v, installing, pct)).toBe(text);
  });
});
