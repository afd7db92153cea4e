import type { Bootstrap, OwnStatus, ReadyPayload } from '../../model';
import { emptyFriendLists } from '../../model';
import { signedOutCall, type CallState } from '../call/fields';
import { PMap } from '../pmap';
import type { SessionState } from '../types';
import { defaultViewedChannels, keepOrFirstActive } from './servers';

export function initialState(myStatus: OwnStatus, call: CallState): SessionState {
  return {
    user: null,
    authRestoring: true,
    serverList: [],
    activeServerId: null,
    viewedChannelId: null,
    myStatus,
    gatewayStatus: 'offline',
    serverSettingsId: null,
    dms: [],
    homeOpen: false,
    activeDmId: null,
    homeTab: 'dms',
    dmUnreadTotal: 0,
    friends: emptyFriendLists(),
    profileTarget: null,
    viewedChannelByServer: {},
    messagesByChannel: PMap.empty(),
    presenceByUser: PMap.empty(),
    questsByServer: {},
    historyRequested: new Set(),
    questsRequested: new Set(),
    userDirectory: new Map(),
    call,
  };
}

export function applyBootstrap(state: SessionState, boot: Bootstrap): SessionState {
  let next: SessionState = {
    ...state,
    user: boot.user,
    serverList: boot.servers,
    dms: boot.dms,
    friends: boot.friends,
  };
  if (next.activeServerId === null) next = { ...next, activeServerId: boot.servers[0]?.id ?? null };
  return defaultViewedChannels(next);
}

/** The backend's full view after every (re)connection. The payload's `user` is not used. */
export function applyReady(state: SessionState, ready: ReadyPayload): SessionState {
  const next: SessionState = {
    ...state,
    serverList: ready.servers,
    dms: ready.dms,
    friends: ready.friends,
    presenceByUser: PMap.from(ready.presence),
    historyRequested: new Set(),
  };
  return defaultViewedChannels(keepOrFirstActive(next));
}

/**
 * Back to signed out: nothing of this user's session is left for the next one
 * signed in on this device. The missions lists go too: they belong to this
 * user's servers, and a list kept with its "requested" mark would never be
 * fetched again, showing the next member of the same server whatever changed
 * while nobody listened as if it had not. Only the chosen status survives
 * (a choice of this device); nobody is in voice any more.
 */
export function resetSession(state: SessionState): SessionState {
  return {
    ...state,
    user: null,
    serverList: [],
    dms: [],
    friends: emptyFriendLists(),
    homeTab: 'dms',
    homeOpen: false,
    activeDmId: null,
    profileTarget: null,
    activeServerId: null,
    serverSettingsId: null,
    viewedChannelByServer: {},
    messagesByChannel: PMap.empty(),
    presenceByUser: PMap.empty(),
    historyRequested: new Set(),
    questsByServer: {},
    questsRequested: new Set(),
    call: signedOutCall(state.call),
  };
}
