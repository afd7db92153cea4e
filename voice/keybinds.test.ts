import { describe, expect, it } from 'vitest';
import {
  isTypingTarget,
  keyMatches,
  keyNameOf,
  parseKeybinds,
  recordKey,
  recordMouse,
  recordPress,
} from './keybinds';

const press = (
  key: string,
  code: string,
  mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {},
) => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('recording a key press', () => {
  it.each([
    [press('F9', 'F9', { shiftKey: true }), 'Shift+F9', 'Shift + F9'],
    [press('k', 'KeyK', { ctrlKey: true, altKey: true }), 'CommandOrControl+Alt+K', 'Ctrl + Alt + K'],
    [press(' ', 'Space'), 'Space', 'Space'],
    [press('5', 'Numpad5'), 'Numpad5', 'Numpad5'],
    [press('Clear', 'Numpad5'), 'Numpad5', 'Numpad5'],
    [press('!', 'Digit1', { shiftKey: true }), 'Shift+!', 'Shift + !'],
  ])('%o records %s', (e, accelerator, label) => {
    expect(recordKey(e)).toMatchObject({ accelerator, label });
  });

  it.each([
    [press('Shift', 'ShiftLeft', { shiftKey: true }), 'wait'],
    [press('Control', 'ControlRight', { ctrlKey: true }), 'wait'],
    [press('Alt', 'AltLeft', { altKey: true }), 'wait'],
    [press('Meta', 'MetaLeft'), 'wait'],
    [press('Escape', 'Escape'), 'cancel'],
    [press('Escape', 'Escape', { ctrlKey: true, shiftKey: true }), 'cancel'],
  ])('while recording, %o gives %s', (e, outcome) => {
    expect(recordPress(e)).toBe(outcome);
  });

  it('matches on key name and exact Ctrl/Alt/Shift, ignoring the Windows key', () => {
    const b = recordKey(press('k', 'KeyK'));
    expect(keyMatches(b, press('K', 'KeyK'))).toBe(true);
    expect(keyMatches(b, press('k', 'KeyK', { ctrlKey: true }))).toBe(false);
    expect(keyNameOf({ key: 'ArrowUp', code: 'ArrowUp' })).toBe('ArrowUp');
  });

  it('binds only the two side mouse buttons', () => {
    expect(recordMouse(4)).toEqual({ type: 'mouse', button: 4, label: 'Mouse 5' });
    expect(recordMouse(0)).toBeNull();
  });

  it.each(['', 'nope', '[1]', 'null'])('reads %j as no bindings', (raw) => {
    expect(parseKeybinds(raw)).toEqual({});
  });

  it('keeps entries of another shape (their label still shows) but drops ones that are not objects', () => {
    const odd = { type: 'gamepad', label: 'Pad 1' };
    const raw = JSON.stringify({ toggleMute: null, toggleDeafen: 5, toggleOverlay: odd, other: [1] });
    expect(parseKeybinds(raw)).toEqual({ toggleOverlay: odd });
  });
});

describe('presses that are typing', () => {
  it.each([
    [{ tagName: 'INPUT', type: 'text' }, true],
    [{ tagName: 'INPUT' }, true],
    [{ tagName: 'input', type: 'search' }, true],
    [{ tagName: 'INPUT', type: 'password' }, true],
    [{ tagName: 'TEXTAREA' }, true],
    [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'INPUT', type: 'checkbox' }, false],
    [{ tagName: 'INPUT', type: 'range' }, false],
    [{ tagName: 'INPUT', type: 'radio' }, false],
    [{ tagName: 'BUTTON' }, false],
    [{ tagName: 'DIV', isContentEditable: false }, false],
    [null, false],
  ])('%o is typing: %s', (target, typing) => {
    expect(isTypingTarget(target as EventTarget | null)).toBe(typing);
  });
});
