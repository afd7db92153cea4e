import { replaceAt } from './util';
import type { LocalMessage, Message } from '../../model';
import type { SessionState } from '../types';

function withList(state: SessionState, channelId: string, list: readonly LocalMessage[]): SessionState {
  return { ...state, messagesByChannel: state.messagesByChannel.set(channelId, list) };
}

/**
 * A "message:new": the confirmation of our own pending copy replaces it in
 * place (so it does not jump in the list); a message already held is not
 * duplicated; anything else is appended.
 */
export function receiveMessage(state: SessionState, message: Message, nonce?: string): SessionState {
  const list = state.messagesByChannel.get(message.channelId) ?? [];
  if (nonce !== undefined) {
    const i = list.findIndex((m) => m.id === nonce);
    if (i >= 0) {
      // A history page loaded while the message was in flight may already
      // hold the stored copy; the pending one then goes, or it would show twice.
      const held = list.some((m) => m.id === message.id);
      const next = held ? list.filter((_, j) => j !== i) : replaceAt(list, i, message);
      return withList(state, message.channelId, next);
    }
  }
  if (list.some((m) => m.id === message.id)) return state;
  return withList(state, message.channelId, [...list, message]);
}

export function appendPending(state: SessionState, message: LocalMessage): SessionState {
  const list = state.messagesByChannel.get(message.channelId) ?? [];
  return withList(state, message.channelId, [...list, message]);
}

const byTimeThenId = (a: LocalMessage, b: LocalMessage) =>
  a.createdAt - b.createdAt || a.id.localeCompare(b.id);

/** Same stored message as held: the held object can stay, and its row need not re-render. */
function sameMessage(held: LocalMessage, got: Message): boolean {
  return (
    !held.pending &&
    held.channelId === got.channelId &&
    held.authorId === got.authorId &&
    held.authorName === got.authorName &&
    (held.authorImage ?? null) === (got.authorImage ?? null) &&
    held.content === got.content &&
    held.createdAt === got.createdAt
  );
}

/**
 * A loaded history page merged with what is already held: messages that
 * arrived live or are still pending survive, and each id appears once. A
 * received message equal to the held one keeps the held object, and a merge
 * that changes nothing keeps the state, so a page fetched again after a
 * reconnection re-renders nothing it already showed.
 */
export function mergeHistory(
  state: SessionState,
  channelId: string,
  received: readonly Message[],
): SessionState {
  const held = state.messagesByChannel.get(channelId) ?? [];
  const heldById = new Map(held.map((m) => [m.id, m]));
  const ids = new Set<string>();
  const merged: LocalMessage[] = received.map((m) => {
    ids.add(m.id);
    const mine = heldById.get(m.id);
    return mine && sameMessage(mine, m) ? mine : m;
  });
  for (const m of held) if (!ids.has(m.id)) merged.push(m);
  merged.sort(byTimeThenId);
  if (
    state.messagesByChannel.has(channelId) &&
    merged.length === held.length &&
    merged.every((m, i) => m === held[i])
  )
    return state;
  return withList(state, channelId, merged);
}
