import type { SessionState } from '../types';

export function selectServer(state: SessionState, serverId: string): SessionState {
  return { ...state, homeOpen: false, activeServerId: serverId };
}

/** Records what the active server shows; without an active server nothing changes. */
export function viewChannel(state: SessionState, channelId: string): SessionState {
  const server = state.activeServerId;
  if (server === null) return state;
  if (state.viewedChannelByServer[server] === channelId) return state;
  return { ...state, viewedChannelByServer: { ...state.viewedChannelByServer, [server]: channelId } };
}

export function openHome(state: SessionState): SessionState {
  return { ...state, homeOpen: true, activeDmId: state.activeDmId ?? state.dms[0]?.id ?? null };
}

export function selectDm(state: SessionState, dmId: string): SessionState {
  return { ...state, homeOpen: true, homeTab: 'dms', activeDmId: dmId };
}

export function openFriends(state: SessionState): SessionState {
  return { ...state, homeOpen: true, homeTab: 'friends' };
}
