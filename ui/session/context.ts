import { createContext } from 'react';
import type { SessionStore } from '../../state/store';

export const SessionContext = createContext<SessionStore | null>(null);

export const OUTSIDE_PROVIDER = 'useSession precisa estar dentro de um SessionProvider';
