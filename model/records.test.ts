import { describe, expect, it } from 'vitest';
import {
  BanEntrySchema,
  BootstrapSchema,
  CategorySchema,
  FriendListsSchema,
  DmChannelSchema,
  ErrorBodySchema,
  MemberSchema,
  MessagePageSchema,
  MessageSchema,
  ModerationActionSchema,
  OwnStatusSchema,
  PresenceStatusSchema,
  QuestSchema,
  ReadyPayloadSchema,
  RoleSchema,
  ServerSchema,
  TextChannelSchema,
  UserSummarySchema,
  VoiceRoomSchema,
  VoiceStateSchema,
} from './records';
import {
  makeBan,
  makeBootstrap,
  makeCategory,
  makeDm,
  makeFriendEntry,
  makeFriendLists,
  makeMember,
  makeMessage,
  makeQuest,
  makeReady,
  makeRole,
  makeServer,
  makeUser,
  makeVoiceState,
} from './fixtures';

describe('test factories', () => {
  // Other folders build their fixtures from these, so each must be a record
  // the schemas accept as it is.
  it.each([
    ['makeUser', UserSummarySchema, makeUser()],
    ['makeRole', RoleSchema, makeRole({ color: '#123abc' })],
    ['makeMember', MemberSchema, makeMember({ roleIds: ['r'] })],
    ['makeCategory', CategorySchema, makeCategory()],
    ['makeServer', ServerSchema, makeServer({ roles: [makeRole()] })],
    ['makeMessage', MessageSchema, makeMessage()],
    ['makeDm', DmChannelSchema, makeDm({ lastMessage: makeMessage() })],
    ['makeVoiceState', VoiceStateSchema, makeVoiceState()],
    ['makeQuest', QuestSchema, makeQuest()],
    ['makeFriendLists', FriendListsSchema, makeFriendLists({ friends: [makeFriendEntry()] })],
    ['makeBan', BanEntrySchema, makeBan()],
    ['makeBootstrap', BootstrapSchema, makeBootstrap({ servers: [makeServer()], dms: [makeDm()] })],
    [
      'makeReady',
      ReadyPayloadSchema,
      makeReady({ voiceStates: [makeVoiceState()], presence: { a: 'online' } }),
    ],
  ] as const)('%s builds a valid record', (_, schema, record) => {
    expect(schema.parse(record)).toEqual(record);
  });

  it('makeServer makes its first member the owner', () => {
    const server = makeServer({ members: [makeMember({ id: 'ana' }), makeMember()] });
    expect(server.ownerId).toBe('ana');
    expect(makeServer({ ownerId: 'bia' }).members.map((m) => m.id)).toEqual(['bia']);
  });
});

/** A copy of `record` without `key`, as it would arrive with the key absent. */
function without<T extends object>(record: T, key: keyof T): Record<string, unknown> {
  const copy = { ...record } as Record<string, unknown>;
  delete copy[key as string];
  return copy;
}

describe('defaults', () => {
  it('reads a server without roles with an empty role list, and a bare member without roles, unmuted', () => {
    const raw = { ...without(makeServer(), 'roles'), members: [{ id: 'u1', name: 'Ana' }] };
    const server = ServerSchema.parse(raw);
    expect(server.roles).toEqual([]);
    expect(server.members[0]).toEqual({ id: 'u1', name: 'Ana', roleIds: [], voiceMuted: false });
  });

  it.each([
    ['Bootstrap', BootstrapSchema, { user: makeUser(), servers: [] }],
    ['ReadyPayload', ReadyPayloadSchema, { ...without(without(makeReady(), 'dms'), 'friends') }],
  ] as const)('%s without dms or friends gets no conversations and three empty lists', (_, schema, raw) => {
    const parsed = schema.parse(raw);
    expect(parsed.dms).toEqual([]);
    expect(parsed.friends).toEqual({ friends: [], incoming: [], outgoing: [] });
  });

  it('gives every parse its own default lists', () => {
    const raw = { user: makeUser(), servers: [] };
    const a = BootstrapSchema.parse(raw);
    const b = BootstrapSchema.parse(raw);
    a.dms.push(makeDm());
    a.friends.friends.push({ id: 'l', user: makeUser() });
    expect(b.dms).toEqual([]);
    expect(b.friends.friends).toEqual([]);
    expect(BootstrapSchema.parse(raw).friends.friends).toEqual([]);
  });
});

describe('unknown fields', () => {
  it('drops them at every level and keeps list order', () => {
    const raw = {
      ...makeServer({ id: 's1' }),
      extra: 1,
      textChannels: [
        { id: 'b', serverId: 's1', name: 'b', position: 1, categoryId: null, topic: 'x' },
        { id: 'a', serverId: 's1', name: 'a', position: 0, categoryId: null },
      ],
      members: [{ id: 'u', name: 'U', email: 'secret@example.com' }],
    };
    const server = ServerSchema.parse(raw);
    expect(server).not.toHaveProperty('extra');
    expect(server.textChannels.map((c) => c.id)).toEqual(['b', 'a']);
    expect(server.textChannels[0]).not.toHaveProperty('topic');
    expect(server.members[0]).not.toHaveProperty('email');
  });
});

describe('pictures', () => {
  it.each([
    ['absent', {}],
    ['null', { image: null }],
  ])('image %s reads as no picture', (_, extra) => {
    const user = UserSummarySchema.parse({ id: 'u', name: 'Ana', ...extra });
    expect(user.image ?? null).toBeNull();
  });

  it('keeps a picture URL as given', () => {
    expect(UserSummarySchema.parse({ id: 'u', name: 'A', image: 'https://x/a.webp' }).image).toBe(
      'https://x/a.webp',
    );
  });
});

describe('integers', () => {
  it('rejects a message with a fractional createdAt, and the whole page that contains it', () => {
    const bad = { ...makeMessage(), createdAt: 1.5 };
    expect(MessageSchema.safeParse(bad).success).toBe(false);
    const page = { messages: [makeMessage(), bad], hasMore: false };
    expect(MessagePageSchema.safeParse(page).success).toBe(false);
  });

  it.each([
    ['role position', RoleSchema, { ...makeRole(), position: 0.5 }],
    ['role permissions', RoleSchema, { ...makeRole(), permissions: 2.5 }],
    ['dm unread', DmChannelSchema, { ...makeDm(), unread: 1.1 }],
    ['dm updatedAt as text', DmChannelSchema, { ...makeDm(), updatedAt: '1' }],
    ['quest createdAt', QuestSchema, { ...makeQuest(), createdAt: Number.NaN }],
    ['heartbeat', ReadyPayloadSchema, { ...makeReady(), heartbeatIntervalMs: 1000.5 }],
  ] as const)('rejects a non-integer %s', (_, schema, raw) => {
    expect(schema.safeParse(raw).success).toBe(false);
  });
});

describe('nullable versus optional', () => {
  // Nullable keys must be present; only optional ones may be left out.
  it.each([
    ['Role.color', RoleSchema, makeRole(), 'color'],
    [
      'TextChannel.categoryId',
      TextChannelSchema,
      { id: 't', serverId: 's', name: 'n', position: 0, categoryId: null },
      'categoryId',
    ],
    [
      'VoiceRoom.categoryId',
      VoiceRoomSchema,
      { id: 'v', serverId: 's', name: 'n', position: 0, categoryId: null },
      'categoryId',
    ],
    ['DmChannel.lastMessage', DmChannelSchema, makeDm(), 'lastMessage'],
    ['VoiceState.roomId', VoiceStateSchema, makeVoiceState({ roomId: null }), 'roomId'],
    ['Quest.doneBy', QuestSchema, makeQuest(), 'doneBy'],
  ] as const)('%s accepts null but not absence', (_, schema, record, key) => {
    expect(schema.safeParse({ ...record, [key]: null }).success).toBe(true);
    expect(schema.safeParse(without(record, key as never)).success).toBe(false);
  });

  it.each([
    ['UserSummary.image', UserSummarySchema, makeUser(), 'image'],
    ['Server.image', ServerSchema, makeServer(), 'image'],
    ['Message.authorImage', MessageSchema, makeMessage(), 'authorImage'],
  ] as const)('%s may be absent or null', (_, schema, record, key) => {
    expect(schema.safeParse({ ...record, [key]: null }).success).toBe(true);
    expect(schema.safeParse(without(record, key as never)).success).toBe(true);
    expect(schema.safeParse({ ...record, [key]: 5 }).success).toBe(false);
  });

  it.each([
    ['members', 'members'],
    ['categories', 'categories'],
    ['textChannels', 'textChannels'],
    ['voiceRooms', 'voiceRooms'],
    ['inviteCode', 'inviteCode'],
  ] as const)('a server without %s is invalid', (_, key) => {
    expect(ServerSchema.safeParse(without(makeServer(), key)).success).toBe(false);
  });
});

describe('role colour', () => {
  it.each([
    ['#a1b2c3', true],
    ['#A1B2C3', true],
    ['#aBcDeF', true],
    [null, true],
    ['#abc', false],
    ['a1b2c3', false],
    ['#a1b2c3d', false],
    ['#g1b2c3', false],
    ['#a1b2c3\n', false],
    ['', false],
    ['red', false],
  ])('%j valid: %s', (color, valid) => {
    expect(RoleSchema.safeParse(makeRole({ color })).success).toBe(valid);
  });
});

describe('enumerations', () => {
  it('never accepts invisible as a presence others see, only as an own status', () => {
    expect(PresenceStatusSchema.safeParse('invisible').success).toBe(false);
    expect(OwnStatusSchema.safeParse('invisible').success).toBe(true);
    expect(OwnStatusSchema.safeParse('offline').success).toBe(false);
    expect(ReadyPayloadSchema.safeParse(makeReady({ presence: { u1: 'online' } })).success).toBe(true);
    expect(
      ReadyPayloadSchema.safeParse({ ...makeReady(), presence: { u1: 'online', u2: 'invisible' } }).success,
    ).toBe(false);
  });

  it.each(['Move', 'moved', 'timeout', ''])('rejects the moderation action %j', (action) => {
    expect(ModerationActionSchema.safeParse(action).success).toBe(false);
  });

  it('one bad element invalidates the member and the server around it', () => {
    const member = { ...makeMember(), roleIds: ['r1', 7] };
    expect(MemberSchema.safeParse(member).success).toBe(false);
    expect(ServerSchema.safeParse({ ...makeServer(), members: [member] }).success).toBe(false);
  });
});

describe('ErrorBody', () => {
  it.each([
    [
      'nested',
      { error: { code: 'invalid_invite', message: 'Convite inválido.' } },
      { error: { code: 'invalid_invite', message: 'Convite inválido.' } },
    ],
    ['top level', { code: 'banned', message: 'Banido.' }, { code: 'banned', message: 'Banido.' }],
    ['code without message', { error: { code: 'x' } }, { error: { code: 'x' } }],
    ['wrong types fall away', { error: 'boom', code: 5, message: 'ok' }, { message: 'ok' }],
  ])('%s', (_, raw, expected) => {
    const parsed = ErrorBodySchema.parse(raw);
    expect(JSON.parse(JSON.stringify(parsed))).toEqual(expected);
  });
});
