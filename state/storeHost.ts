// The session store as its action table and gateway handlers see it: the
// latest state and its publishing, the session guard for REST answers, and
// the injected services.
import type { SessionActions } from './actions';
import type { StoreApi, StoreGateway, StorePlatform, StorePrefs, StoreSounds } from './ports';
import type { SessionState } from './types';

/** The fetch-once marks: history per channel, missions per server. */
export type RequestedSet = 'historyRequested' | 'questsRequested';

export interface StoreHost {
  getState(): SessionState;
  /** Publishes a new snapshot (unchanged when `next` is the current one). */
  set(next: SessionState): void;
  /** Applies a REST answer unless the session it belonged to has ended; resolves with it either way. */
  answer<T>(request: Promise<T>, apply: (s: SessionState, value: T) => SessionState): Promise<T>;
  /** Whether the session of this moment is still the current one, asked later. */
  sameSession(): () => boolean;
  /**
   * Loads something once per session and key: marked as requested at once,
   * applied unless the session ended, unmarked after a failure so the next
   * call tries again. Never rejects.
   */
  fetchOnce<T>(
    set: RequestedSet,
    key: string,
    request: () => Promise<T>,
    apply: (s: SessionState, value: T) => SessionState,
  ): Promise<void>;
  /** Whether the main window has the input focus; false when that cannot be told. */
  focused(): boolean;
  markDmRead(dmId: string): void;
  login(email: string, password: string): Promise<void>;
  register(name: string, email: string, password: string, invite?: string): Promise<void>;
  logout(): Promise<void>;
  /** Leaves the own voice room; never rejects. */
  leaveVoice(): Promise<void>;
  /** Every action of the store, for actions that call others. */
  actions(): SessionActions;
  readonly api: StoreApi;
  readonly gateway: StoreGateway;
  readonly platform: StorePlatform;
  readonly sounds: StoreSounds;
  readonly prefs: StorePrefs;
  readonly now: () => number;
  readonly randomUUID: () => string;
}

/** Runs a host call whose failure does not matter, sync or async. */
export function quietly(fn: () => unknown): void {
  try {
    const r = fn();
    if (r && typeof (r as Promise<unknown>).then === 'function')
      (r as Promise<unknown>).then(undefined, () => undefined);
  } catch {
    /* ignored */
  }
}
