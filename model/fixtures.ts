// Test factories: each returns a complete, valid record with fresh ids, and
// takes overrides for the fields a test cares about. For tests only.
import type {
  BanEntry,
  Bootstrap,
  Category,
  DmChannel,
  FriendEntry,
  FriendLists,
  Member,
  Message,
  Quest,
  ReadyPayload,
  Role,
  Server,
  TextChannel,
  UserSummary,
  VoiceRoom,
  VoiceState,
} from './records';

let counter = 0;

/** A fresh id with a readable prefix ("user-7"). */
export function nextId(prefix: string): string {
  counter += 1;
  return `${prefix}-${counter}`;
}

/** A fixed clock value for records that need a time (2026-01-01T00:00:00Z). */
export const FIXTURE_NOW = 1_767_225_600_000;

export function makeUser(overrides: Partial<UserSummary> = {}): UserSummary {
  const id = overrides.id ?? nextId('user');
  return { id, name: `Usuário ${id}`, image: null, ...overrides };
}

export function makeRole(overrides: Partial<Role> = {}): Role {
  const id = overrides.id ?? nextId('role');
  return {
    id,
    serverId: 'server-1',
    name: `Cargo ${id}`,
    color: null,
    position: 1,
    hoist: false,
    permissions: 0,
    ...overrides,
  };
}

export function makeMember(overrides: Partial<Member> = {}): Member {
  const id = overrides.id ?? nextId('user');
  return { id, name: `Membro ${id}`, image: null, roleIds: [], voiceMuted: false, ...overrides };
}

export function makeCategory(overrides: Partial<Category> = {}): Category {
  const id = overrides.id ?? nextId('category');
  return { id, serverId: 'server-1', name: `Categoria ${id}`, position: 0, ...overrides };
}

export function makeTextChannel(overrides: Partial<TextChannel> = {}): TextChannel {
  const id = overrides.id ?? nextId('text');
  return { id, serverId: 'server-1', name: `geral-${id}`, position: 0, categoryId: null, ...overrides };
}

export function makeVoiceRoom(overrides: Partial<VoiceRoom> = {}): VoiceRoom {
  const id = overrides.id ?? nextId('voice');
  return { id, serverId: 'server-1', name: `Sala ${id}`, position: 0, categoryId: null, ...overrides };
}

/**
 * A server whose owner is its first member. Without overrides it has one
 * text channel and one voice room; children made here carry the server's id.
 */
export function makeServer(overrides: Partial<Server> = {}): Server {
  const id = overrides.id ?? nextId('server');
  const ownerId = overrides.ownerId ?? overrides.members?.[0]?.id ?? nextId('user');
  return {
    id,
    name: `Servidor ${id}`,
    ownerId,
    inviteCode: `convite-${id}`,
    image: null,
    roles: [],
    categories: [],
    textChannels: [makeTextChannel({ serverId: id })],
    voiceRooms: [makeVoiceRoom({ serverId: id })],
    members: [makeMember({ id: ownerId })],
    ...overrides,
  };
}

export function makeMessage(overrides: Partial<Message> = {}): Message {
  const id = overrides.id ?? nextId('message');
  const authorId = overrides.authorId ?? nextId('user');
  return {
    id,
    channelId: 'text-1',
    authorId,
    authorName: `Autor ${authorId}`,
    authorImage: null,
    content: `mensagem ${id}`,
    createdAt: FIXTURE_NOW,
    ...overrides,
  };
}

export function makeDm(overrides: Partial<DmChannel> = {}): DmChannel {
  const id = overrides.id ?? nextId('dm');
  return {
    id,
    other: makeUser(),
    lastMessage: null,
    unread: 0,
    updatedAt: FIXTURE_NOW,
    ...overrides,
  };
}

export function makeVoiceState(overrides: Partial<VoiceState> = {}): VoiceState {
  return {
    userId: overrides.userId ?? nextId('user'),
    roomId: 'voice-1',
    muted: false,
    deafened: false,
    sharing: false,
    ...overrides,
  };
}

export function makeQuest(overrides: Partial<Quest> = {}): Quest {
  const id = overrides.id ?? nextId('quest');
  return {
    id,
    serverId: 'server-1',
    title: `Missão ${id}`,
    done: false,
    doneBy: null,
    createdBy: 'user-1',
    createdAt: FIXTURE_NOW,
    ...overrides,
  };
}

export function makeFriendEntry(overrides: Partial<FriendEntry> = {}): FriendEntry {
  return { id: overrides.id ?? nextId('link'), user: makeUser(), ...overrides };
}

export function makeFriendLists(overrides: Partial<FriendLists> = {}): FriendLists {
  return { friends: [], incoming: [], outgoing: [], ...overrides };
}

export function makeBan(overrides: Partial<BanEntry> = {}): BanEntry {
  return { user: makeUser(), createdAt: FIXTURE_NOW, ...overrides };
}

export function makeBootstrap(overrides: Partial<Bootstrap> = {}): Bootstrap {
  return {
    user: makeUser(),
    servers: [],
    dms: [],
    friends: makeFriendLists(),
    ...overrides,
  };
}

export function makeReady(overrides: Partial<ReadyPayload> = {}): ReadyPayload {
  return {
    user: makeUser(),
    servers: [],
    presence: {},
    voiceStates: [],
    dms: [],
    friends: makeFriendLists(),
    heartbeatIntervalMs: 30_000,
    ...overrides,
  };
}
