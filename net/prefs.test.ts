import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from './testSupport';

// The module keeps failed writes in memory, so each case gets a fresh copy.
async function freshPrefs() {
  vi.resetModules();
  return import('./prefs');
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('with working storage', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });

  it('stores, reads and removes values under their key, and tells listeners', async () => {
    const prefs = await freshPrefs();
    const seen: [string, string | null][] = [];
    const off = prefs.onPrefChange((k, v) => seen.push([k, v]));

    expect(prefs.getPref('vorna.sfx')).toBeNull();
    prefs.setPref('vorna.sfx', 'off');
    expect(storage.getItem('vorna.sfx')).toBe('off');
    expect(prefs.getPref('vorna.sfx')).toBe('off');
    prefs.removePref('vorna.sfx');
    expect(storage.getItem('vorna.sfx')).toBeNull();

    off();
    prefs.setPref('vorna.sfx', 'on');
    expect(seen).toEqual([
      ['vorna.sfx', 'off'],
      ['vorna.sfx', null],
    ]);
  });

  it('a throwing listener does not stop the write or the other listeners', async () => {
    vi.useFakeTimers();
    try {
      const prefs = await freshPrefs();
      const other = vi.fn();
      prefs.onPrefChange(() => {
        throw new Error('listener fault');
      });
      prefs.onPrefChange(other);
      prefs.setPref('vorna.uiScale', '1.1');
      expect(other).toHaveBeenCalledWith('vorna.uiScale', '1.1');
      expect(prefs.getPref('vorna.uiScale')).toBe('1.1');
      expect(() => vi.runAllTimers()).toThrow('listener fault');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('without usable storage', () => {
  class FullStorage extends MemoryStorage {
    override setItem(): void {
      throw new DOMException('quota', 'QuotaExceededError');
    }
    override removeItem(): void {
      throw new DOMException('denied', 'SecurityError');
    }
  }

  it.each([
    ['missing', undefined],
    ['throwing on every write', new FullStorage()],
  ])(
    'storage %s: values live in memory for the page and listeners still hear of them',
    async (_label, storage) => {
      vi.stubGlobal('localStorage', storage);
      const prefs = await freshPrefs();
      const listener = vi.fn();
      prefs.onPrefChange(listener);
      prefs.setPref('vorna.token', 'abc');
      expect(prefs.getPref('vorna.token')).toBe('abc');
      prefs.removePref('vorna.token');
      expect(prefs.getPref('vorna.token')).toBeNull();
      expect(listener).toHaveBeenCalledTimes(2);
    },
  );

  it('storage whose access itself throws reads as empty', async () => {
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('blocked', 'SecurityError');
      },
    });
    try {
      const prefs = await freshPrefs();
      expect(prefs.getPref('vorna.micId')).toBeNull();
      prefs.setPref('vorna.micId', 'mic-2');
      expect(prefs.getPref('vorna.micId')).toBe('mic-2');
    } finally {
      delete (globalThis as { localStorage?: unknown }).localStorage;
    }
  });

  it('a removal that fails does not bring back the stored value', async () => {
    const storage = new FullStorage();
    MemoryStorage.prototype.setItem.call(storage, 'vorna.token', 'old');
    vi.stubGlobal('localStorage', storage);
    const prefs = await freshPrefs();
    expect(prefs.getPref('vorna.token')).toBe('old');
    prefs.removePref('vorna.token');
    expect(prefs.getPref('vorna.token')).toBeNull();
  });
});
