// Keeps the "vorna." preferences of the page's local store and the host's
// persisted "prefs.json" in step, so they survive a cleared web profile.
import type { HostStore } from '../platform/platform';

export const PREF_PREFIX = 'vorna.';
export const SAVE_DELAY_MS = 300;

/** The page's local preference store as the mirror needs it. */
export interface LocalPrefs {
  keys(): string[];
  get(key: string): string | null;
  /** Copies a value in without echoing it back to the mirror. */
  set(key: string, value: string): void;
  /** Calls the listener after every write (null value: removal). */
  onChange(listener: (key: string, value: string | null) => void): () => void;
}

export interface MirrorHandle {
  /** Saves at once; used when the page unloads. */
  flush(): void;
  stop(): void;
}

const ignore = () => undefined;

/**
 * Runs the initial merge and keeps mirroring afterwards. Resolves to null
 * when the file cannot be opened or read; nothing is mirrored then.
 */
export async function startPrefsMirror(
  open: () => Promise<HostStore>,
  local: LocalPrefs,
  win: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined'
    ? null
    : window,
): Promise<MirrorHandle | null> {
  let file: HostStore;
  let fileEntries: Array<[string, unknown]>;
  try {
    file = await open();
    fileEntries = await file.entries();
  } catch {
    return null;
  }

  let merging = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const requestSave = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      file.save().catch(ignore);
    }, SAVE_DELAY_MS);
  };

  const unsubscribe = local.onChange((key, value) => {
    if (merging || !key.startsWith(PREF_PREFIX)) return;
    if (value === null) file.delete(key).catch(ignore);
    else file.set(key, value).catch(ignore);
    requestSave();
  });

  const inFile = new Set<string>();
  try {
    for (const [key, value] of fileEntries) {
      if (!key.startsWith(PREF_PREFIX)) continue;
      inFile.add(key);
      // The local copy wins: it is the one the page last wrote.
      if (typeof value === 'string' && local.get(key) === null) local.set(key, value);
    }
    for (const key of local.keys()) {
      if (!key.startsWith(PREF_PREFIX) || inFile.has(key)) continue;
      const value = local.get(key);
      if (value !== null) file.set(key, value).catch(ignore);
    }
  } finally {
    merging = false;
  }
  requestSave();

  const flush = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    file.save().catch(ignore);
  };
  win?.addEventListener('beforeunload', flush);
  return {
    flush,
    stop: () => {
      unsubscribe();
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      win?.removeEventListener('beforeunload', flush);
    },
  };
}
