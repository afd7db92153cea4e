import { createContext } from 'react';
import type { SessionActions } from '../../state/actions';
import type { SessionState } from '../../state/types';

/**
 * What the views need of a session store: its snapshots and its actions.
 * The page's SessionStore fits; component tests hand in a store over plain
 * state (ui/testing/fakeView.tsx).
 */
export interface SessionSource {
  readonly actions: SessionActions;
  getSnapshot(): SessionState;
  subscribe(fn: () => void): () => void;
}

export const SessionContext = createContext<SessionSource | null>(null);

export const OUTSIDE_PROVIDER = 'useSession precisa estar dentro de um SessionProvider';
