import { useEffect, useState, type ReactNode } from 'react';
import { SessionStore, type SessionStoreOptions } from '../../state/store';
import { getPlatform } from '../platform/platform';
import { SessionContext, type SessionSource } from './context';
import { storePlatformFrom } from './platformAdapter';

export interface SessionProviderProps {
  /** A ready-made (and started) store; otherwise one is created and started from `options`. */
  store?: SessionSource;
  options?: SessionStoreOptions;
  children?: ReactNode;
}

/**
 * Provides the page's session store. An own store is started from an effect,
 * not from the state initializer: StrictMode runs initializers twice and
 * drops one result, which must not leave a second gateway connection behind.
 * The store lives as long as the page and is not disposed on unmount.
 */
export function SessionProvider({ store, options, children }: SessionProviderProps) {
  const [own] = useState<SessionStore | null>(() =>
    store ? null : new SessionStore({ platform: storePlatformFrom(getPlatform()), ...options }),
  );
  useEffect(() => {
    if (own) void own.start();
  }, [own]);
  return <SessionContext.Provider value={store ?? own}>{children}</SessionContext.Provider>;
}
