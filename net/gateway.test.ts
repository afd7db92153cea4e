import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GatewayClient, PONG_DEADLINE_MS, type GatewayHandlerName, type GatewayStatus } from './gateway';
import { FakeSocket } from './testSupport';

const URL = 'ws://backend.test/gateway';

function readyPayload(heartbeatIntervalMs = 40_000) {
  return { user: { id: 'u1', name: 'Ana' }, servers: [], presence: {}, voiceStates: [], heartbeatIntervalMs };
}

interface Setup {
  token?: string | null;
  /** Values handed out by the jitter source, in order (the last one repeats). */
  randoms?: number[];
}

function setup({ token = 'tok-1', randoms = [0.5] }: Setup = {}) {
  let currentToken = token;
  let draw = 0;
  const wake = new EventTarget();
  const statuses: GatewayStatus[] = [];
  const client = new GatewayClient({
    WebSocket: FakeSocket,
    url: () => URL,
    token: () => currentToken,
    random: () => randoms[Math.min(draw++, randoms.length - 1)] as number,
    now: () => Date.now(),
    wakeSource: wake,
  });
  client.on('status', (s) => statuses.push(s));
  return {
    client,
    statuses,
    setToken: (t: string | null) => {
      currentToken = t;
    },
    fire: (type: 'focus' | 'online') => wake.dispatchEvent(new Event(type)),
  };
}

/** Opens the latest socket and lets the backend answer with "ready". */
function connectLatest(heartbeatIntervalMs?: number): FakeSocket {
  const ws = FakeSocket.last;
  ws.open();
  ws.receive({ t: 'ready', d: readyPayload(heartbeatIntervalMs) });
  return ws;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  FakeSocket.reset();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('connecting', () => {
  it('says hello with the stored token and becomes connected only on "ready"', () => {
    const { client, statuses } = setup();
    const ready = vi.fn();
    client.on('ready', ready);
    client.start();

    expect(FakeSocket.instances).toHaveLength(1);
    expect(FakeSocket.last.url).toBe(URL);
    expect(client.status).toBe('connecting');

    FakeSocket.last.open();
    expect(FakeSocket.last.sentFrames()).toEqual([{ t: 'hello', d: { token: 'tok-1' } }]);
    expect(client.status).toBe('connecting');
    expect(client.isReady).toBe(false);

    FakeSocket.last.receive({ t: 'ready', d: readyPayload() });
    expect(client.status).toBe('connected');
    expect(client.isReady).toBe(true);
    expect(statuses).toEqual(['connecting', 'connected']);
    // Missing lists arrive filled with their defaults.
    expect(ready).toHaveBeenCalledWith(
      expect.objectContaining({ dms: [], friends: { friends: [], incoming: [], outgoing: [] } }),
    );
  });

  it('start twice opens one connection', () => {
    const { client } = setup();
    client.start();
    client.start();
    expect(FakeSocket.instances).toHaveLength(1);
  });

  it('a frame offered while connecting is refused and never sent later', () => {
    const { client } = setup();
    client.start();
    FakeSocket.last.open();
    expect(client.send({ t: 'channel:read', d: { channelId: 'c1' } })).toBe(false);
    FakeSocket.last.receive({ t: 'ready', d: readyPayload() });
    expect(FakeSocket.last.sentFrames().map((f) => f.t)).toEqual(['hello', 'ping']);

    expect(client.send({ t: 'voice:leave' })).toBe(true);
    expect(FakeSocket.last.sent.at(-1)).toBe('{"t":"voice:leave","d":{}}');
  });

  it('without a token makes no attempt; a later wake connects once a token exists', () => {
    const { client, statuses, setToken, fire } = setup({ token: null });
    client.start();
    expect(FakeSocket.instances).toHaveLength(0);
    expect(client.status).toBe('offline');
    expect(statuses).toEqual([]);

    fire('focus');
    vi.advanceTimersByTime(120_000);
    expect(FakeSocket.instances).toHaveLength(0);

    setToken('tok-2');
    fire('online');
    expect(FakeSocket.instances).toHaveLength(1);
    FakeSocket.last.open();
    expect(FakeSocket.last.sentFrames()[0]).toEqual({ t: 'hello', d: { token: 'tok-2' } });
  });
});

describe('dispatch', () => {
  const message = {
    id: 'm1',
    channelId: 'c1',
    authorId: 'u2',
    authorName: 'Bia',
    content: 'oi',
    createdAt: 5,
  };
  const friends = { friends: [], incoming: [], outgoing: [] };
  const server = {
    id: 's1',
    name: 'S',
    ownerId: 'u1',
    inviteCode: 'abc',
    roles: [],
    categories: [],
    textChannels: [],
    voiceRooms: [],
    members: [],
  };

  it.each<[string, unknown, GatewayHandlerName]>([
    ['message:new', { message, nonce: 'n-1' }, 'message'],
    ['presence:update', { userId: 'u2', status: 'dnd' }, 'presence'],
    [
      'voice:state',
      { userId: 'u2', roomId: null, muted: false, deafened: false, sharing: false },
      'voiceState',
    ],
    ['server:created', { server }, 'serverCreated'],
    ['server:updated', { server }, 'serverUpdated'],
    [
      'dm:channel',
      { channel: { id: 'd1', other: { id: 'u2', name: 'Bia' }, lastMessage: null, unread: 0, updatedAt: 1 } },
      'dmChannel',
    ],
    ['friends:update', friends, 'friendsUpdate'],
    ['quests:update', { serverId: 's1', quests: [] }, 'questsUpdate'],
    [
      'server:member_joined',
      { serverId: 's1', member: { id: 'u2', name: 'Bia', roleIds: [], voiceMuted: false } },
      'memberJoined',
    ],
    ['moderation', { serverId: 's1', action: 'kick', byName: 'Ana' }, 'moderation'],
    ['stream:viewer', { viewerId: 'u2', viewerName: 'Bia', sharerId: 'u1', watching: true }, 'streamViewer'],
    ['error', { code: 'too_long', message: 'Longa demais.', nonce: 'n-2' }, 'serverError'],
  ])('"%s" goes to the %s handler', (t, d, name) => {
    const { client } = setup();
    const handler = vi.fn();
    client.on(name, handler);
    client.start();
    connectLatest();
    FakeSocket.last.receive({ t, d });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith(d);
  });

  it.each([
    ['not JSON', 'hello?'],
    ['unknown type', { t: 'typing', d: {} }],
    ['payload of the wrong shape', { t: 'presence:update', d: { userId: 'u2', status: 'invisible' } }],
    ['ready with a bad presence value', { t: 'ready', d: { ...readyPayload(), presence: { u2: 'away' } } }],
  ])('drops a frame that is %s and keeps the connection', (_label, frame) => {
    const { client } = setup();
    const presence = vi.fn();
    const ready = vi.fn();
    client.on('presence', presence);
    client.on('ready', ready);
    client.start();
    FakeSocket.last.open();
    FakeSocket.last.receive(frame);
    expect(presence).not.toHaveBeenCalled();
    expect(ready).not.toHaveBeenCalled();
    expect(client.status).toBe('connecting');
    expect(FakeSocket.last.closeCalls).toBe(0);
  });

  it('a handler registered again replaces the earlier one', () => {
    const { client } = setup();
    const first = vi.fn();
    const second = vi.fn();
    client.on('presence', first);
    client.on('presence', second);
    client.start();
    connectLatest();
    FakeSocket.last.receive({ t: 'presence:update', d: { userId: 'u2', status: 'online' } });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe('reconnection', () => {
  // Attempt n waits min(30 s, 2^(n-1) s) times a jitter factor in [0.85, 1.15).
  const nominal = [1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000];

  it.each([
    ['lowest jitter', 0],
    ['no jitter', 0.5],
    ['highest jitter', 0.999999],
  ])('waits 1, 2, 4, 8, 16, 30, 30 s with %s', (_label, r) => {
    const { client } = setup({ randoms: [r] });
    client.start();
    for (const [i, base] of nominal.entries()) {
      const delay = Math.floor(base * (0.85 + 0.3 * r));
      expect(delay).toBeGreaterThanOrEqual(base * 0.85);
      expect(delay).toBeLessThan(base * 1.15);

      FakeSocket.last.closeFromServer();
      expect(client.status).toBe('offline');
      const before = FakeSocket.instances.length;
      vi.advanceTimersByTime(delay - 1);
      expect(FakeSocket.instances, `attempt ${i + 1} came early`).toHaveLength(before);
      vi.advanceTimersByTime(1);
      expect(FakeSocket.instances, `attempt ${i + 1} did not come`).toHaveLength(before + 1);
      expect(client.status).toBe('connecting');
    }
  });

  it('draws a fresh jitter for every attempt', () => {
    const { client } = setup({ randoms: [0, 0.999999] });
    client.start();
    FakeSocket.last.closeFromServer();
    vi.advanceTimersByTime(850);
    expect(FakeSocket.instances).toHaveLength(2);
    FakeSocket.last.closeFromServer();
    vi.advanceTimersByTime(2_298);
    expect(FakeSocket.instances).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.instances).toHaveLength(3);
  });

  it('"ready" brings the next delay back to about 1 s', () => {
    const { client } = setup();
    client.start();
    for (const wait of [1_000, 2_000, 4_000]) {
      FakeSocket.last.closeFromServer();
      vi.advanceTimersByTime(wait);
    }
    connectLatest();
    FakeSocket.last.closeFromServer();
    vi.advanceTimersByTime(999);
    expect(FakeSocket.instances).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.instances).toHaveLength(5);
  });

  it('a socket that opens but never gets "ready" keeps growing the delay', () => {
    const { client } = setup();
    client.start();
    for (const wait of [1_000, 2_000]) {
      FakeSocket.last.open();
      FakeSocket.last.closeFromServer();
      vi.advanceTimersByTime(wait);
    }
    FakeSocket.last.open();
    FakeSocket.last.closeFromServer();
    vi.advanceTimersByTime(3_999);
    expect(FakeSocket.instances).toHaveLength(3);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.instances).toHaveLength(4);
  });

  it.each(['focus', 'online'] as const)(
    '"%s" cancels a pending wait and connects at once with attempts reset',
    (event) => {
      const { client, fire } = setup();
      client.start();
      for (const wait of [1_000, 2_000, 4_000]) {
        FakeSocket.last.closeFromServer();
        vi.advanceTimersByTime(wait);
      }
      FakeSocket.last.closeFromServer(); // an 8 s wait is now pending
      fire(event);
      expect(FakeSocket.instances).toHaveLength(5);
      // The cancelled timer does not fire a second attempt.
      vi.advanceTimersByTime(10_000);
      expect(FakeSocket.instances).toHaveLength(5);
      // attempts restarted: the next failure waits about 1 s.
      FakeSocket.last.closeFromServer();
      vi.advanceTimersByTime(1_000);
      expect(FakeSocket.instances).toHaveLength(6);
    },
  );

  it('a wake while a connection is opening or open does nothing', () => {
    const { client, fire } = setup();
    client.start();
    fire('focus');
    expect(FakeSocket.instances).toHaveLength(1);
    connectLatest();
    fire('online');
    expect(FakeSocket.instances).toHaveLength(1);
    expect(client.isReady).toBe(true);
  });

  it('stop during a pending wait cancels it; nothing connects afterwards, not even on focus', () => {
    const { client, statuses, fire } = setup();
    client.start();
    FakeSocket.last.closeFromServer();
    client.stop();
    fire('focus');
    vi.advanceTimersByTime(120_000);
    expect(FakeSocket.instances).toHaveLength(1);
    expect(client.status).toBe('offline');
    // Every status change is reported, including offline set again by stop.
    expect(statuses).toEqual(['connecting', 'offline', 'offline']);
  });

  it('stop closes an open connection for good, and its later close event changes nothing', () => {
    const { client, statuses } = setup();
    client.start();
    const ws = connectLatest();
    client.stop();
    expect(ws.closeCalls).toBe(1);
    expect(client.isReady).toBe(false);
    ws.closeFromServer();
    vi.advanceTimersByTime(120_000);
    expect(FakeSocket.instances).toHaveLength(1);
    expect(statuses).toEqual(['connecting', 'connected', 'offline']);
  });

  it('a start after stop connects again', () => {
    const { client } = setup();
    client.start();
    client.stop();
    client.start();
    expect(FakeSocket.instances).toHaveLength(2);
    expect(client.status).toBe('connecting');
  });

  it('the close of an older, replaced connection does not touch the current one', () => {
    const { client, fire } = setup();
    const presence = vi.fn();
    client.on('presence', presence);
    client.start();
    const old = FakeSocket.last;
    // The old socket is already closed but its close event is still queued
    // when the window gains focus, so a new connection replaces it.
    old.readyState = 3;
    fire('focus');
    const current = connectLatest();
    expect(current).not.toBe(old);

    old.closeFromServer();
    old.receive({ t: 'presence:update', d: { userId: 'u2', status: 'online' } });
    expect(presence).not.toHaveBeenCalled();
    expect(client.status).toBe('connected');
    expect(client.isReady).toBe(true);
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.instances).toHaveLength(2);
  });
});

describe('heartbeat', () => {
  it('pings at once on "ready" and then every heartbeatIntervalMs', () => {
    const { client } = setup();
    client.start();
    const ws = connectLatest(5_000);
    const pings = () => ws.sentFrames().filter((f) => f.t === 'ping');
    expect(pings()).toEqual([{ t: 'ping', d: { t: Date.now() } }]);
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(5_000);
      ws.receive({ t: 'pong', d: { t: Date.now() } });
    }
    expect(pings()).toHaveLength(4);
    expect(ws.closeCalls).toBe(0);
  });

  it('closes 15 s after the first unanswered ping; later pings do not push the deadline back', () => {
    const { client } = setup();
    client.start();
    const ws = connectLatest(5_000);
    vi.advanceTimersByTime(PONG_DEADLINE_MS - 1);
    expect(ws.sentFrames().filter((f) => f.t === 'ping')).toHaveLength(3);
    expect(ws.closeCalls).toBe(0);
    expect(client.status).toBe('connected');

    vi.advanceTimersByTime(1);
    expect(ws.closeCalls).toBe(1);
    expect(client.status).toBe('offline');
    // The dead socket is let go at once and reconnection follows.
    vi.advanceTimersByTime(1_000);
    expect(FakeSocket.instances).toHaveLength(2);
    // Its belated close event is ignored.
    ws.closeFromServer();
    expect(client.status).toBe('connecting');
  });

  it('a pong cancels the pending deadline', () => {
    const { client } = setup();
    client.start();
    const ws = connectLatest(10_000);
    vi.advanceTimersByTime(14_000);
    ws.receive({ t: 'pong', d: { t: Date.now() - 20 } });
    // The ping at 10 s found a deadline pending and armed none; the next
    // deadline belongs to the ping at 20 s and runs out at 35 s.
    vi.advanceTimersByTime(20_999);
    expect(ws.closeCalls).toBe(0);
    vi.advanceTimersByTime(1);
    expect(ws.closeCalls).toBe(1);
  });

  it.each([
    ['echo equal to the clock', 0, 1],
    ['echo 42 ms old', 42, 42],
    ['echo from the future', -5, 1],
  ])('round trip for an %s is %i ms', (_label, age, expected) => {
    const { client } = setup();
    client.start();
    const ws = connectLatest();
    expect(client.wsRttMs).toBe(0);
    ws.receive({ t: 'pong', d: { t: Date.now() - age } });
    expect(client.wsRttMs).toBe(expected);
  });

  it.each([
    ['0', 0],
    ['negative', -5_000],
    // Timers cannot hold more than 2^31 - 1 ms; a longer delay fires at once.
    ['past what a timer can hold', 2 ** 31],
    ['far past what a timer can hold', Number.MAX_SAFE_INTEGER],
  ])('a period of %s from the backend does not make it ping in a tight loop', (_label, period) => {
    const { client } = setup();
    client.start();
    const ws = connectLatest(period);
    vi.advanceTimersByTime(999);
    expect(ws.sentFrames().filter((f) => f.t === 'ping')).toHaveLength(1);
  });

  it('a close stops the heartbeat', () => {
    const { client } = setup();
    client.start();
    const ws = connectLatest(1_000);
    ws.closeFromServer();
    client.stop();
    vi.advanceTimersByTime(60_000);
    expect(ws.sentFrames().filter((f) => f.t === 'ping')).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
