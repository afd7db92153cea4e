import { useContext, useRef, useSyncExternalStore } from 'react';
import type { SessionActions } from '../../state/actions';
import type { SessionState } from '../../state/types';
import { OUTSIDE_PROVIDER, SessionContext, type SessionSource } from './context';

export type SessionView = SessionState & SessionActions;

export function useSessionStore(): SessionSource {
  const store = useContext(SessionContext);
  if (!store) throw new Error(OUTSIDE_PROVIDER);
  return store;
}

export function useSessionActions(): SessionActions {
  return useSessionStore().actions;
}

/** Equal when both are arrays or plain objects with the same members by Object.is. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.hasOwn(b, k) && Object.is((a as never)[k], (b as never)[k]));
}

const views = new WeakMap<SessionState, SessionView>();

function viewOf(store: SessionSource, snap: SessionState): SessionView {
  let view = views.get(snap);
  if (!view) {
    view = { ...snap, ...store.actions };
    views.set(snap, view);
  }
  return view;
}

interface Cached<T> {
  snap: SessionState;
  selector: unknown;
  value: T;
}

export function useSession(): SessionView;
export function useSession<T>(selector: (s: SessionState) => T, isEqual?: (a: T, b: T) => boolean): T;
export function useSession<T>(
  selector?: (s: SessionState) => T,
  isEqual: (a: T, b: T) => boolean = Object.is,
): T | SessionView {
  const store = useSessionStore();
  const cache = useRef<Cached<T | SessionView> | null>(null);
  const read = (): T | SessionView => {
    const snap = store.getSnapshot();
    const c = cache.current;
    if (c && c.snap === snap && c.selector === selector) return c.value;
    const fresh = selector ? selector(snap) : viewOf(store, snap);
    // Keep the previous value when it is equal, so React sees no change and
    // the caller does not re-render.
    const value =
      c && (selector ? isEqual(c.value as T, fresh as T) : Object.is(c.value, fresh)) ? c.value : fresh;
    cache.current = { snap, selector, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, read, read);
}
