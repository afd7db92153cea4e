// The session store and everything views need from it.
export { SessionStore, createSessionStore, pagePlatform, type SessionStoreOptions } from './store';
export type { CoreActions } from './actions';
export {
  BASE_CALL,
  type CallBase,
  type CallSlice,
  type ExtensionActions,
  type ExtensionContext,
  type ExtensionHooks,
  type SessionActions,
  type StoreExtension,
} from './extension';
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
