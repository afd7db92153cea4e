import type { FriendLists, PresenceStatus } from '../../model';
import type { SessionState } from '../types';

/** "offline" removes the entry; any other status is stored. */
export function applyPresence(state: SessionState, userId: string, status: PresenceStatus): SessionState {
  const current = state.presenceByUser[userId];
  if (status === 'offline') {
    if (current === undefined) return state;
    const presenceByUser = { ...state.presenceByUser };
    delete presenceByUser[userId];
    return { ...state, presenceByUser };
  }
  if (current === status) return state;
  return { ...state, presenceByUser: { ...state.presenceByUser, [userId]: status } };
}

export function setFriends(state: SessionState, friends: FriendLists): SessionState {
  return { ...state, friends };
}
