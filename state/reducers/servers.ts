import { replaceAt } from './util';
import type { Member, Server } from '../../model';
import type { SessionState } from '../types';

export function firstTextChannelId(server: Server): string | null {
  return server.textChannels[0]?.id ?? null;
}

/** Replaces the listed server with the same id, or appends it. */
export function upsertServer(state: SessionState, server: Server): SessionState {
  const i = state.serverList.findIndex((s) => s.id === server.id);
  const serverList = i < 0 ? [...state.serverList, server] : replaceAt(state.serverList, i, server);
  return { ...state, serverList };
}

/** Every listed server without a viewed entry gets its first text channel. */
export function defaultViewedChannels(state: SessionState): SessionState {
  let viewed: Record<string, string> | null = null;
  for (const server of state.serverList) {
    if (state.viewedChannelByServer[server.id] !== undefined) continue;
    const first = firstTextChannelId(server);
    if (first === null) continue;
    viewed ??= { ...state.viewedChannelByServer };
    viewed[server.id] = first;
  }
  return viewed ? { ...state, viewedChannelByServer: viewed } : state;
}

/** upsertServer, then a default viewed channel if the server has none. */
export function mergeServer(state: SessionState, server: Server): SessionState {
  const next = upsertServer(state, server);
  if (next.viewedChannelByServer[server.id] !== undefined) return next;
  const first = firstTextChannelId(server);
  if (first === null) return next;
  return { ...next, viewedChannelByServer: { ...next.viewedChannelByServer, [server.id]: first } };
}

function setViewed(state: SessionState, serverId: string, channelId: string): SessionState {
  return { ...state, viewedChannelByServer: { ...state.viewedChannelByServer, [serverId]: channelId } };
}

/** A created server: appended unless already listed (that copy is left as is), shown, made active. */
export function placeCreatedServer(state: SessionState, server: Server): SessionState {
  let next = state.serverList.some((s) => s.id === server.id)
    ? state
    : { ...state, serverList: [...state.serverList, server] };
  const first = firstTextChannelId(server);
  if (first !== null) next = setViewed(next, server.id, first);
  return { ...next, activeServerId: server.id };
}

/** A joined server: replaced or appended; default channel only if it had none; made active. */
export function placeJoinedServer(state: SessionState, server: Server): SessionState {
  return { ...mergeServer(state, server), activeServerId: server.id };
}

/** Drops a server the user no longer belongs to (left or kicked). */
export function removeServer(state: SessionState, serverId: string): SessionState {
  const listed = state.serverList.some((s) => s.id === serverId);
  if (!listed && state.activeServerId !== serverId && state.serverSettingsId !== serverId) return state;
  return {
    ...state,
    serverList: listed ? state.serverList.filter((s) => s.id !== serverId) : state.serverList,
    activeServerId: state.activeServerId === serverId ? null : state.activeServerId,
    serverSettingsId: state.serverSettingsId === serverId ? null : state.serverSettingsId,
  };
}

/** Named servers first in the given order (unknown ids skipped), then the rest as they were. */
export function reorderServers(state: SessionState, ids: readonly string[]): SessionState {
  const byId = new Map(state.serverList.map((s) => [s.id, s]));
  const placed = new Set<string>();
  const serverList: Server[] = [];
  for (const id of ids) {
    const server = byId.get(id);
    if (!server || placed.has(id)) continue;
    placed.add(id);
    serverList.push(server);
  }
  for (const server of state.serverList) if (!placed.has(server.id)) serverList.push(server);
  return { ...state, serverList };
}

export function addMember(state: SessionState, serverId: string, member: Member): SessionState {
  const i = state.serverList.findIndex((s) => s.id === serverId);
  if (i < 0) return state;
  const server = state.serverList[i]!;
  if (server.members.some((m) => m.id === member.id)) return state;
  return {
    ...state,
    serverList: replaceAt(state.serverList, i, { ...server, members: [...server.members, member] }),
  };
}

/** Keeps the active server while it is listed; otherwise the first one, or none. */
export function keepOrFirstActive(state: SessionState): SessionState {
  const active = state.activeServerId;
  if (active !== null && state.serverList.some((s) => s.id === active)) return state;
  const fallback = state.serverList[0]?.id ?? null;
  return fallback === active ? state : { ...state, activeServerId: fallback };
}
