import { useState, type ReactNode } from 'react';
import { createSessionStore, type SessionStore, type SessionStoreOptions } from '../../state/store';
import { getPlatform } from '../platform/platform';
import { SessionContext } from './context';
import { storePlatformFrom } from './platformAdapter';

export interface SessionProviderProps {
  /** A ready-made store; otherwise one is created (and started) from `options`. */
  store?: SessionStore;
  options?: SessionStoreOptions;
  children?: ReactNode;
}

/**
 * Provides the page's session store. The store lives as long as the page:
 * it is not disposed on unmount, so a remount (or StrictMode's double
 * mount) keeps the one gateway connection.
 */
export function SessionProvider({ store, options, children }: SessionProviderProps) {
  const [own] = useState<SessionStore | null>(() =>
    store ? null : createSessionStore({ platform: storePlatformFrom(getPlatform()), ...options }),
  );
  return <SessionContext.Provider value={store ?? own}>{children}</SessionContext.Provider>;
}
