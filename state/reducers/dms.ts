import { replaceAt } from './util';
import type { DmChannel } from '../../model';
import type { SessionState } from '../types';

const newestFirst = (a: DmChannel, b: DmChannel) => b.updatedAt - a.updatedAt;

/** A "dm:channel": replaces or adds the conversation, read when it is being viewed, newest first. */
export function receiveDmChannel(state: SessionState, channel: DmChannel, viewing: boolean): SessionState {
  const stored = viewing && channel.unread !== 0 ? { ...channel, unread: 0 } : channel;
  const dms = [...state.dms.filter((d) => d.id !== channel.id), stored].sort(newestFirst);
  return { ...state, dms };
}

/** Local half of markDmRead: the count drops to 0 (the frame is the caller's). */
export function clearUnread(state: SessionState, dmId: string): SessionState {
  const i = state.dms.findIndex((d) => d.id === dmId);
  if (i < 0 || state.dms[i]!.unread <= 0) return state;
  return { ...state, dms: replaceAt(state.dms, i, { ...state.dms[i]!, unread: 0 }) };
}

/** A conversation opened through REST goes first, replacing an older copy. */
export function putDmFirst(state: SessionState, channel: DmChannel): SessionState {
  return { ...state, dms: [channel, ...state.dms.filter((d) => d.id !== channel.id)] };
}

/**
 * The conversation with `id` is on screen: home is open on the conversations
 * page and it is selected. On the friends page the selection is kept but the
 * conversation is not shown, so its messages must still count as unread.
 */
export function isViewingDm(state: SessionState, id: string): boolean {
  return state.homeOpen && state.homeTab === 'dms' && state.activeDmId === id;
}
