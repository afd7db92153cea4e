import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostStore, JsonValue } from '../platform/platform';
import { startPrefsMirror, type LocalPrefs } from './prefsMirror';

function fakeFile(initial: Record<string, JsonValue>) {
  const data = new Map(Object.entries(initial));
  const file: HostStore & { data: Map<string, JsonValue>; saves: number } = {
    data,
    saves: 0,
    entries: async () => [...data.entries()],
    get: async (k) => data.get(k),
    set: async (k, v) => {
      data.set(k, v);
    },
    delete: async (k) => data.delete(k),
    save: async () => {
      file.saves++;
    },
  };
  return file;
}

function fakeLocal(initial: Record<string, string>) {
  const data = new Map(Object.entries(initial));
  const listeners = new Set<(k: string, v: string | null) => void>();
  const local: LocalPrefs & { data: Map<string, string>; write(k: string, v: string | null): void } = {
    data,
    keys: () => [...data.keys()],
    get: (k) => data.get(k) ?? null,
    set: (k, v) => local.write(k, v),
    onChange: (fn) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    write(k, v) {
      if (v === null) data.delete(k);
      else data.set(k, v);
      for (const l of listeners) l(k, v);
    },
  };
  return local;
}

afterEach(() => vi.useRealTimers());

describe('startPrefsMirror', () => {
  it('merges both sides: local wins, file-only keys copied in, only "vorna." keys mirrored', async () => {
    const file = fakeFile({ 'vorna.sfx': 'off', 'vorna.uiScale': '1.25', 'other.key': 'x', 'vorna.bad': 3 });
    const local = fakeLocal({ 'vorna.uiScale': '0.9', 'vorna.micId': 'm1', theme: 'dark' });
    const handle = await startPrefsMirror(async () => file, local, null);
    expect(handle).not.toBeNull();
    expect(local.data.get('vorna.uiScale')).toBe('0.9');
    expect(local.data.get('vorna.sfx')).toBe('off');
    expect(local.data.has('other.key')).toBe(false);
    expect(local.data.has('vorna.bad')).toBe(false);
    expect(file.data.get('vorna.micId')).toBe('m1');
    expect(file.data.has('theme')).toBe(false);
    expect(file.data.get('vorna.uiScale')).toBe('1.25');
    handle!.stop();
  });

  it('mirrors later writes and removals and saves once 300 ms after the last of a burst', async () => {
    vi.useFakeTimers();
    const file = fakeFile({});
    const local = fakeLocal({});
    const handle = await startPrefsMirror(async () => file, local, null);
    await vi.advanceTimersByTimeAsync(300);
    const before = file.saves;
    local.write('vorna.a', '1');
    await vi.advanceTimersByTimeAsync(100);
    local.write('vorna.b', '2');
    await vi.advanceTimersByTimeAsync(100);
    local.write('vorna.a', null);
    local.write('plain', 'x');
    await vi.advanceTimersByTimeAsync(299);
    expect(file.saves).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(file.saves).toBe(before + 1);
    expect([...file.data.entries()]).toEqual([['vorna.b', '2']]);
    handle!.stop();
  });

  it('stays off when the file cannot be opened or read', async () => {
    const local = fakeLocal({ 'vorna.a': '1' });
    expect(await startPrefsMirror(async () => Promise.reject(new Error('no host')), local, null)).toBeNull();
    const broken = fakeFile({});
    broken.entries = () => Promise.reject(new Error('corrupt'));
    expect(await startPrefsMirror(async () => broken, local, null)).toBeNull();
  });
});
