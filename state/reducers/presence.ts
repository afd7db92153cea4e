import type { FriendLists, PresenceStatus } from '../../model';
import type { SessionState } from '../types';

/** "offline" removes the entry; any other status is stored. */
export function applyPresence(state: SessionState, userId: string, status: PresenceStatus): SessionState {
  const presenceByUser =
    status === 'offline' ? state.presenceByUser.delete(userId) : state.presenceByUser.set(userId, status);
  return presenceByUser === state.presenceByUser ? state : { ...state, presenceByUser };
}

export function setFriends(state: SessionState, friends: FriendLists): SessionState {
  return { ...state, friends };
}
