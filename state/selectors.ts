// Pure reads of a snapshot. Views use them inside `useSession(s => ...)`;
// the store's query actions call them on its latest snapshot.
import {
  canActOn,
  computeAuthority,
  hasPermission,
  type Authority,
  type LocalMessage,
  type PresenceStatus,
  type Quest,
  type Server,
  type VoiceRoom,
} from '../model';
import type { CallState } from './call/fields';
import type { FriendState, RoomParticipant, SessionState, TrayStatus, UserDirectory } from './types';

const NO_MESSAGES: readonly LocalMessage[] = Object.freeze([]);
const NO_QUESTS: readonly Quest[] = Object.freeze([]);

export function getServer(s: SessionState, serverId: string): Server | null {
  return s.serverList.find((x) => x.id === serverId) ?? null;
}

export function getRoom(s: SessionState, roomId: string): { server: Server; room: VoiceRoom } | null {
  for (const server of s.serverList) {
    const room = server.voiceRooms.find((r) => r.id === roomId);
    if (room) return { server, room };
  }
  return null;
}

/** The channel's messages as held; the same empty list for every unknown channel. */
export function getMessages(s: SessionState, channelId: string): readonly LocalMessage[] {
  return s.messagesByChannel.get(channelId) ?? NO_MESSAGES;
}

export function questsOf(s: SessionState, serverId: string): readonly Quest[] {
  return s.questsByServer[serverId] ?? NO_QUESTS;
}

export function roleCtxIn(s: SessionState, serverId: string): Authority | null {
  const server = getServer(s, serverId);
  if (!server || !s.user) return null;
  return computeAuthority(server, s.user.id);
}

export function canIn(s: SessionState, serverId: string, bit: number): boolean {
  return hasPermission(roleCtxIn(s, serverId), bit);
}

export function canActOnIn(s: SessionState, serverId: string, userId: string): boolean {
  const server = getServer(s, serverId);
  if (!server || !s.user || userId === s.user.id) return false;
  return canActOn(computeAuthority(server, s.user.id), computeAuthority(server, userId));
}

export function statusOf(s: SessionState, userId: string): PresenceStatus {
  if (s.user && userId === s.user.id) return s.myStatus === 'invisible' ? 'offline' : s.myStatus;
  return s.presenceByUser.get(userId) ?? 'offline';
}

export function isOnline(s: Pick<SessionState, 'user' | 'presenceByUser'>, userId: string): boolean {
  if (s.user && userId === s.user.id) return true;
  const p = s.presenceByUser.get(userId);
  return p === 'online' || p === 'dnd';
}

export function friendStateOf(s: SessionState, userId: string): FriendState {
  if (s.user && userId === s.user.id) return { kind: 'self' };
  for (const kind of ['friend', 'incoming', 'outgoing'] as const) {
    const list = kind === 'friend' ? s.friends.friends : s.friends[kind];
    const entry = list.find((e) => e.user.id === userId);
    if (entry) return { kind, linkId: entry.id };
  }
  return { kind: 'none' };
}

export function trayStatusOf(
  call: Pick<CallState, 'connectedRoomId' | 'selfMuted' | 'selfDeafened'>,
): TrayStatus {
  if (call.connectedRoomId === null) return 'idle';
  return call.selfMuted || call.selfDeafened ? 'muted' : 'connected';
}

interface ParticipantCache {
  directory: UserDirectory;
  self: string | null;
  rooms: Map<string, readonly RoomParticipant[]>;
}
const participantCache = new WeakMap<object, ParticipantCache>();

/**
 * Who is in a voice room, sorted by name. The list keeps its identity while
 * the voice states, the names and the signed-in user stay the same, so views
 * re-render only when the room's people change.
 */
export function participantsOf(s: SessionState, roomId: string): readonly RoomParticipant[] {
  const self = s.user?.id ?? null;
  const byUser = s.call.voiceStateByUser;
  let cache = participantCache.get(byUser);
  if (!cache || cache.directory !== s.userDirectory || cache.self !== self) {
    cache = { directory: s.userDirectory, self, rooms: new Map() };
    participantCache.set(byUser, cache);
  }
  let list = cache.rooms.get(roomId);
  if (!list) {
    list = Object.values(byUser)
      .filter((vs) => vs.roomId === roomId)
      .map((vs) => {
        const entry = s.userDirectory.get(vs.userId);
        return {
          id: vs.userId,
          name: entry?.name ?? 'Desconhecido',
          image: entry?.image ?? null,
          muted: vs.muted || vs.deafened,
          sharing: vs.sharing,
          isSelf: vs.userId === self,
        };
      })
      .sort((a, b) => a.name.localeCompare(b.name));
    cache.rooms.set(roomId, list);
  }
  return list;
}
