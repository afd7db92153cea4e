import { reportLater } from './report';

// Local preferences: short texts under "vorna." keys in the page's
// localStorage. Storage can be missing (some embedded pages, private modes)
// or throw (quota, disabled storage); neither may break the app, so failed
// writes are kept in memory for the life of the page and reads prefer them.
// Listeners let the host mirror (prefs.json) follow every change made here.

export type PrefKey = `vorna.${string}`;
export type PrefListener = (key: PrefKey, value: string | null) => void;

/** Values whose storage write failed; null marks a removal that failed. */
const fallback = new Map<string, string | null>();
const listeners = new Set<PrefListener>();

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Reading the property itself throws when storage is blocked.
    return null;
  }
}

export function getPref(key: PrefKey): string | null {
  if (fallback.has(key)) return fallback.get(key) ?? null;
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function setPref(key: PrefKey, value: string): void {
  write(key, value);
}

export function removePref(key: PrefKey): void {
  write(key, null);
}

/** Calls `listener` after every set or remove; returns the unsubscribe function. */
export function onPrefChange(listener: PrefListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function write(key: PrefKey, value: string | null): void {
  const s = storage();
  let stored = false;
  if (s) {
    try {
      if (value === null) s.removeItem(key);
      else s.setItem(key, value);
      stored = true;
    } catch {
      stored = false;
    }
  }
  if (stored) fallback.delete(key);
  else fallback.set(key, value);
  for (const listener of [...listeners]) {
    try {
      listener(key, value);
    } catch (err) {
      // One faulty listener must not stop the others or the caller's write.
      reportLater(err);
    }
  }
}

/** Reads and writes of preferences, as stores and the voice engine take them. */
export interface PrefStore {
  get(key: PrefKey): string | null;
  set(key: PrefKey, value: string): void;
}

/** The page's own preferences (localStorage, with the in-memory fallback). */
export const defaultPrefs: PrefStore = { get: getPref, set: setPref };
