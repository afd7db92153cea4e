/**
 * React access to the session store.
 *
 *   <SessionProvider>…</SessionProvider>
 *     Creates and starts the page's one SessionStore (or uses `store` when
 *     given, e.g. a store built on fakes in tests, or the main window's
 *     with its host features: `store={createSessionStore({ platform, call })}`).
 *
 *   useSession(s => s.serverList)            the selected value
 *   useSession(s => [s.a, s.b], shallowEqual) with a custom equality
 *     The view re-renders only when the selected value changes (Object.is by
 *     default). Selectors receive the immutable snapshot (state/types.ts);
 *     pure readers live in state/selectors.ts:
 *       useSession(s => selectors.getMessages(s, channelId))
 *
 *   useSession()                             snapshot + actions in one object
 *     Re-renders on every change; fine for small views, avoid in lists.
 *
 *   useSessionActions()                      the actions (stable identity)
 *     e.g. useSessionActions().sendMessage(channelId, text). Actions always
 *     read the latest state; REST-backed ones reject with ApiError.
 *
 *   useSessionStore()                        the store itself (snapshots + actions)
 *
 * Every hook throws "useSession precisa estar dentro de um SessionProvider"
 * outside the provider.
 */
export { SessionProvider, type SessionProviderProps } from './SessionProvider';
export { useSession, useSessionActions, useSessionStore, shallowEqual, type SessionView } from './useSession';
export type { SessionSource } from './context';
export { storePlatformFrom } from './platformAdapter';
