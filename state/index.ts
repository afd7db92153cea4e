// The session store and everything views need from it.
export { SessionStore, createSessionStore, pagePlatform, type SessionStoreOptions } from './store';
export type { CoreActions, SessionActions } from './actions';
export {
  Call,
  initialCall,
  type CallActions,
  type CallOptions,
  type CallPlatform,
  type CallState,
} from './call';
export type { StoreApi, StoreGateway, StorePlatform, StorePrefs, StoreSounds, StoreTokens } from './ports';
export {
  NOTIFY_KEY,
  STATUS_KEY,
  ACTIVE_SERVER_KEY,
  loadNotifyPrefs,
  saveNotifyPrefs,
  type NotifyPrefs,
} from './notify';
export * as selectors from './selectors';
export { removeServer } from './reducers/servers';
export { PMap } from './pmap';
export * from './types';
