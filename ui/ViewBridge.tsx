import { useMemo, type ReactNode } from 'react';
import { useSessionStore } from './session';
import { bindStore } from './bindStore';
import { ViewStoreProvider } from './store';

/** Exposes the provider's session store to the views in the shape they read. */
export function ViewBridge({ children }: { children: ReactNode }) {
  const store = useSessionStore();
  const view = useMemo(() => bindStore(store), [store]);
  return <ViewStoreProvider store={view}>{children}</ViewStoreProvider>;
}
