import { getPref, onPrefChange, setPref, type PrefKey } from '../../net/prefs';
import type { LocalPrefs } from './prefsMirror';

/** The page's preference store (net/prefs over localStorage) for the mirror. */
export const pageLocalPrefs: LocalPrefs = {
  keys() {
    const out: string[] = [];
    try {
      const s = globalThis.localStorage;
      for (let i = 0; i < s.length; i++) {
        const k = s.key(i);
        if (k !== null) out.push(k);
      }
    } catch {
      // No readable local store: nothing to copy.
    }
    return out;
  },
  get: (key) => getPref(key as PrefKey),
  set: (key, value) => setPref(key as PrefKey, value),
  onChange: (listener) => onPrefChange(listener),
};
