import { describe, expect, it } from 'vitest';
import {
  CLIENT_FRAME_TYPES,
  MAX_FRAME_CHARS,
  SERVER_FRAME_TYPES,
  decodeServerFrame,
  encodeClientFrame,
  parseClientFrame,
  type ClientFrame,
} from './frames';
import {
  makeDm,
  makeFriendEntry,
  makeFriendLists,
  makeMember,
  makeMessage,
  makeQuest,
  makeReady,
  makeServer,
  makeVoiceState,
} from './fixtures';

const frame = (t: string, d?: unknown) => JSON.stringify(d === undefined ? { t } : { t, d });

// One valid payload per server frame type.
const validServerFrames: [string, unknown][] = [
  ['ready', makeReady({ servers: [makeServer()], presence: { a: 'online', b: 'dnd', c: 'offline' } })],
  ['pong', { t: 1_767_225_600_123 }],
  ['message:new', { message: makeMessage(), nonce: 'n-1' }],
  ['presence:update', { userId: 'u1', status: 'dnd' }],
  ['voice:state', makeVoiceState({ roomId: null })],
  ['server:created', { server: makeServer() }],
  ['server:updated', { server: makeServer() }],
  ['dm:channel', { channel: makeDm({ lastMessage: makeMessage(), unread: 2 }) }],
  ['friends:update', makeFriendLists({ incoming: [makeFriendEntry()] })],
  ['quests:update', { serverId: 's1', quests: [makeQuest(), makeQuest({ done: true, doneBy: 'u1' })] }],
  ['server:member_joined', { serverId: 's1', member: makeMember() }],
  ['moderation', { serverId: 's1', action: 'move', roomId: 'v2', byName: 'Ana' }],
  ['stream:viewer', { viewerId: 'u2', viewerName: 'Bia', sharerId: 'u1', watching: true }],
  ['error', { code: 'rate_limited', message: 'Calma.', nonce: 'n-1' }],
];

describe('decodeServerFrame: valid frames', () => {
  it('covers every server frame type', () => {
    expect(validServerFrames.map(([t]) => t).sort()).toEqual([...SERVER_FRAME_TYPES].sort());
  });

  it.each(validServerFrames)('%s decodes to its typed payload', (t, d) => {
    expect(decodeServerFrame(frame(t, d))).toEqual({ t, d });
  });

  it('ignores extra envelope members and unknown payload members, and fills defaults', () => {
    const d = { ...makeReady(), dms: undefined, friends: undefined, shard: 3 };
    const decoded = decodeServerFrame(JSON.stringify({ t: 'ready', d, seq: 9 }));
    expect(decoded).not.toBeNull();
    expect(decoded).not.toHaveProperty('seq');
    if (decoded?.t !== 'ready') throw new Error('expected ready');
    expect(decoded.d).not.toHaveProperty('shard');
    expect(decoded.d.dms).toEqual([]);
    expect(decoded.d.friends).toEqual({ friends: [], incoming: [], outgoing: [] });
  });

  it.each([
    ['without nonce', { message: makeMessage() }, undefined],
    ['with nonce', { message: makeMessage(), nonce: 'abc' }, 'abc'],
  ])('message:new %s', (_, d, nonce) => {
    const decoded = decodeServerFrame(frame('message:new', d));
    if (decoded?.t !== 'message:new') throw new Error('expected message:new');
    expect(decoded.d.nonce).toBe(nonce);
  });
});

describe('decodeServerFrame: dropped frames', () => {
  it.each([
    ['empty text', ''],
    ['not JSON', 'hello'],
    ['truncated JSON', '{"t":"pong","d":{"t":1}'],
    ['JSON null', 'null'],
    ['JSON number', '42'],
    ['JSON string', '"ready"'],
    ['JSON array', '[{"t":"pong","d":{"t":1}}]'],
    ['missing t', JSON.stringify({ d: { t: 1 } })],
    ['t not a string', JSON.stringify({ t: 7, d: {} })],
    ['unknown t', frame('voice:kick', {})],
    ['client frame type', frame('hello', { token: 'x' })],
    ['missing d', frame('pong')],
    ['d not an object', frame('pong', 5)],
    ['pong with text t', frame('pong', { t: '1' })],
    ['presence invisible', frame('presence:update', { userId: 'u', status: 'invisible' })],
    ['ready with a bad presence value', frame('ready', makeReady({ presence: { u: 'invisible' as never } }))],
    ['ready without heartbeat', frame('ready', { ...makeReady(), heartbeatIntervalMs: undefined })],
    ['message with fractional createdAt', frame('message:new', { message: makeMessage({ createdAt: 1.5 }) })],
    [
      'voice:state without roomId key',
      frame('voice:state', { userId: 'u', muted: false, deafened: false, sharing: false }),
    ],
    [
      'moderation action outside the event subset',
      frame('moderation', { serverId: 's', action: 'ban', byName: 'A' }),
    ],
    ['moderation without byName', frame('moderation', { serverId: 's', action: 'kick' })],
    [
      'quests with one bad quest',
      frame('quests:update', { serverId: 's', quests: [makeQuest(), { id: 'q' }] }),
    ],
    ['friends:update missing a list', frame('friends:update', { friends: [], incoming: [] })],
    ['error without message', frame('error', { code: 'x' })],
  ])('%s', (_, text) => {
    expect(decodeServerFrame(text)).toBeNull();
  });

  it('refuses oversized input without parsing it', () => {
    const padding = 'x'.repeat(MAX_FRAME_CHARS);
    expect(decodeServerFrame(frame('error', { code: 'c', message: padding }))).toBeNull();
  });

  it('survives deeply nested and hostile JSON', () => {
    const deep = '['.repeat(100_000) + ']'.repeat(100_000);
    expect(decodeServerFrame(deep)).toBeNull();
    const nestedPayload = `{"t":"pong","d":{"t":1,"x":${deep}}}`;
    expect(decodeServerFrame(nestedPayload)).toEqual({ t: 'pong', d: { t: 1 } });
    const proto =
      '{"t":"presence:update","d":{"userId":"u","status":"online","__proto__":{"polluted":true}}}';
    expect(decodeServerFrame(proto)).toEqual({ t: 'presence:update', d: { userId: 'u', status: 'online' } });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it.each([undefined, null, 5, {}])('does not throw when handed a non-string (%j)', (value) => {
    expect(decodeServerFrame(value as unknown as string)).toBeNull();
  });
});

describe('client frames', () => {
  const frames: ClientFrame[] = [
    { t: 'hello', d: { token: 'tok' } },
    { t: 'ping', d: { t: 123 } },
    {
      t: 'message:send',
      d: { channelId: 'c', content: 'oi', nonce: '0f8fad5b-d9cb-469f-a165-70867728950e' },
    },
    { t: 'voice:join', d: { roomId: 'v1' } },
    { t: 'voice:leave', d: {} },
    { t: 'voice:state', d: { muted: true, deafened: false, sharing: false } },
    { t: 'stream:watch', d: { sharerId: 'u2', watching: true } },
    { t: 'channel:read', d: { channelId: 'dm1' } },
    { t: 'presence:set', d: { status: 'invisible' } },
  ];

  it('covers every client frame type', () => {
    expect(frames.map((f) => f.t)).toEqual([...CLIENT_FRAME_TYPES]);
  });

  it.each(frames)('$t encodes to exactly {t, d} and reads back as the backend would', (f) => {
    const text = encodeClientFrame(f);
    const parsed: unknown = JSON.parse(text);
    expect(Object.keys(parsed as object)).toEqual(['t', 'd']);
    expect(parsed).toEqual({ t: f.t, d: f.d });
    expect(parseClientFrame(parsed)).toEqual(f);
  });

  it('drops members other than t and d when encoding', () => {
    const extra = { t: 'voice:join', d: { roomId: 'v' }, pending: true } as ClientFrame;
    expect(encodeClientFrame(extra)).toBe('{"t":"voice:join","d":{"roomId":"v"}}');
  });

  it('sends voice:leave with an empty d, and accepts one without d', () => {
    expect(encodeClientFrame({ t: 'voice:leave' })).toBe('{"t":"voice:leave","d":{}}');
    expect(parseClientFrame({ t: 'voice:leave' })).toEqual({ t: 'voice:leave', d: {} });
  });

  const send = (content: string, nonce = 'n') => ({
    t: 'message:send',
    d: { channelId: 'c', content, nonce },
  });
  it.each([
    ['2000 characters after trimming', send(`  ${'a'.repeat(2000)}  `), true],
    ['2001 characters after trimming', send('a'.repeat(2001)), false],
    ['only spaces', send('   '), false],
    ['nonce of 64', send('oi', 'n'.repeat(64)), true],
    ['nonce of 65', send('oi', 'n'.repeat(65)), false],
    ['empty nonce', send('oi', ''), false],
    ['hello with empty token', { t: 'hello', d: { token: '' } }, false],
    ['presence:set offline', { t: 'presence:set', d: { status: 'offline' } }, false],
    ['unknown type', { t: 'voice:kick', d: {} }, false],
  ])('backend check: %s -> %s', (_, raw, valid) => {
    expect(parseClientFrame(raw) !== null).toBe(valid);
  });

  it('the backend reads message content trimmed', () => {
    const parsed = parseClientFrame(send('  oi  '));
    expect(parsed).toMatchObject({ d: { content: 'oi' } });
  });
});
