import { describe, expect, it, vi } from 'vitest';
import type { DmChannel, Server } from '../model';
import {
  makeDm,
  makeFriendEntry,
  makeFriendLists,
  makeMember,
  makeMessage,
  makeQuest,
  makeReady,
  makeServer,
  makeUser,
  makeVoiceRoom,
  makeVoiceState,
} from '../model/fixtures';
import { ApiError } from '../net/api';
import { ACTIVE_SERVER_KEY, NOTIFY_KEY, STATUS_KEY } from './notify';
import { makeHarness, quietEngine, signedIn, type Harness } from './testSupport';

const flush = () => new Promise((r) => setTimeout(r, 0));

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** The store's call over fake rooms, with a log of each time it is told to leave. */
function probeCall(log: string[] = []) {
  const engine = quietEngine();
  const leave = engine.leave.bind(engine);
  engine.leave = () => {
    log.push('leaveVoice');
    return leave();
  };
  return { call: { engine, keyTarget: null }, engine, log };
}

describe('start-up restore', () => {
  it('without a token: signed out at once, no request', async () => {
    const h = makeHarness({ token: null });
    expect(h.store.getSnapshot().authRestoring).toBe(true);
    await h.store.start();
    expect(h.store.getSnapshot()).toMatchObject({ authRestoring: false, user: null });
    expect(h.api.bootstrap).not.toHaveBeenCalled();
    expect(h.gateway.started).toBe(0);
  });

  it.each([
    ['401 clears the token', new ApiError(401, 'unauthorized', 'x'), null],
    ['an unreachable backend keeps it', new ApiError(0, 'network', 'x'), 'tok'],
    ['a server error keeps it', new ApiError(500, 'http_500', 'x'), 'tok'],
  ])('%s', async (_name, failure, token) => {
    const h = makeHarness({ api: { bootstrap: () => Promise.reject(failure) } });
    await h.store.start();
    expect(h.tokens.get()).toBe(token);
    expect(h.store.getSnapshot()).toMatchObject({ authRestoring: false, user: null });
    expect(h.gateway.started).toBe(0);
  });

  it('restores the session, shows the first server with its first channel and starts the gateway', async () => {
    const a = makeServer({ id: 'a' });
    const h = await signedIn({ servers: [a, makeServer({ id: 'b' })] });
    const s = h.store.getSnapshot();
    expect(s.user).toEqual(h.me);
    expect(s.activeServerId).toBe('a');
    expect(s.viewedChannelId).toBe(a.textChannels[0]!.id);
    expect(h.gateway.started).toBe(1);
    expect(h.prefs.data[ACTIVE_SERVER_KEY]).toBe('a');
  });

  it('a failed login leaves the state signed out and passes the error on', async () => {
    const refused = new ApiError(401, 'INVALID_EMAIL_OR_PASSWORD', 'x');
    const h = makeHarness({ token: null, api: { signIn: () => Promise.reject(refused) } });
    await h.store.start();
    await expect(h.store.actions.login('a@b.c', 'pw')).rejects.toBe(refused);
    expect(h.store.getSnapshot().user).toBeNull();
  });
});

describe('incoming chat messages', () => {
  const dm = (id: string): DmChannel => makeDm({ id });

  type Row = [
    string,
    { channel: string; author: 'other' | 'me'; homeOpen: boolean; activeDm: string; focused: boolean },
    { sound: boolean; read: boolean },
  ];
  const rows: Row[] = [
    [
      'dm in the conversation shown with focus',
      { channel: 'd1', author: 'other', homeOpen: true, activeDm: 'd1', focused: true },
      { sound: false, read: true },
    ],
    [
      'dm in the conversation shown without focus',
      { channel: 'd1', author: 'other', homeOpen: true, activeDm: 'd1', focused: false },
      { sound: true, read: false },
    ],
    [
      'dm while another conversation is shown',
      { channel: 'd1', author: 'other', homeOpen: true, activeDm: 'd2', focused: true },
      { sound: true, read: false },
    ],
    [
      'dm while a server is shown',
      { channel: 'd1', author: 'other', homeOpen: false, activeDm: 'd1', focused: true },
      { sound: true, read: false },
    ],
    [
      'own dm echoed back',
      { channel: 'd1', author: 'me', homeOpen: false, activeDm: 'd1', focused: false },
      { sound: false, read: false },
    ],
    [
      'server channel message',
      { channel: 'text-x', author: 'other', homeOpen: false, activeDm: 'd1', focused: false },
      { sound: false, read: false },
    ],
  ];

  it.each(rows)('%s', async (_name, c, expected) => {
    const h = await signedIn({ dms: [dm('d1'), dm('d2')] });
    h.store.actions.selectDm(c.activeDm);
    if (!c.homeOpen) h.store.actions.selectServer('whatever');
    h.gateway.sent.length = 0;
    h.platform.focused = c.focused;
    const authorId = c.author === 'me' ? h.me.id : 'ana';
    h.gateway.emit('message', { message: makeMessage({ channelId: c.channel, authorId }) });
    expect(h.sounds.played.includes('dm')).toBe(expected.sound);
    expect(h.gateway.sentOf('channel:read')).toEqual(
      expected.read ? [{ t: 'channel:read', d: { channelId: c.channel } }] : [],
    );
    expect(h.store.getSnapshot().messagesByChannel.get(c.channel)).toHaveLength(1);
  });

  it('"dnd" silences notifications but not the dm sound', async () => {
    const h = await signedIn({ dms: [dm('d1')] }, { prefs: { [STATUS_KEY]: 'dnd' } });
    h.platform.focused = false;
    h.gateway.emit('message', { message: makeMessage({ channelId: 'd1', authorId: 'ana' }) });
    expect(h.platform.notifications).toEqual([]);
    expect(h.sounds.played).toEqual(['dm']);
  });

  it('reads the notification switches afresh for every message', async () => {
    const h = await signedIn({ dms: [dm('d1')] });
    h.platform.focused = false;
    h.gateway.emit('message', {
      message: makeMessage({ channelId: 'd1', authorId: 'ana', authorName: 'Ana', content: 'um' }),
    });
    h.prefs.data[NOTIFY_KEY] = '{"dms":false}';
    h.gateway.emit('message', {
      message: makeMessage({ channelId: 'd1', authorId: 'ana', content: 'dois' }),
    });
    expect(h.platform.notifications).toEqual([{ title: 'Ana', body: 'um' }]);
  });
});

describe('dm:channel and friends:update', () => {
  it.each([
    ['a new conversation from someone else', false, 'other', false, true],
    ['a new conversation whose last message is mine', false, 'me', false, false],
    ['a conversation already listed', true, 'other', false, false],
    ['a new conversation open in the focused window', false, 'other', true, false],
  ])('%s: sound %s', async (_name, listed, author, viewing, sound) => {
    const existing = makeDm({ id: 'd1', unread: 0 });
    const h = await signedIn({ dms: listed ? [existing] : [] });
    if (viewing) h.store.actions.selectDm('d1');
    h.gateway.sent.length = 0;
    const lastMessage = makeMessage({ channelId: 'd1', authorId: author === 'me' ? h.me.id : 'ana' });
    h.gateway.emit('dmChannel', { channel: makeDm({ id: 'd1', lastMessage, unread: 3, updatedAt: 5 }) });
    expect(h.sounds.played.includes('dm')).toBe(sound);
    const stored = h.store.getSnapshot().dms.find((d) => d.id === 'd1')!;
    expect(stored.unread).toBe(viewing ? 0 : 3);
    expect(h.gateway.sentOf('channel:read').length).toBe(viewing ? 1 : 0);
  });

  it('plays dm only when incoming requests grow; the total counts requests', async () => {
    const h = await signedIn({ friends: makeFriendLists({ incoming: [makeFriendEntry()] }) });
    expect(h.store.getSnapshot().dmUnreadTotal).toBe(1);
    h.gateway.emit('friendsUpdate', makeFriendLists({ incoming: [makeFriendEntry(), makeFriendEntry()] }));
    h.gateway.emit('friendsUpdate', makeFriendLists({ incoming: [] }));
    expect(h.sounds.played).toEqual(['dm']);
    expect(h.store.getSnapshot().dmUnreadTotal).toBe(0);
  });
});

describe('sending', () => {
  it('refused while the gateway is not ready: false, nothing shown', async () => {
    const h = await signedIn();
    h.gateway.isReady = false;
    expect(h.store.actions.sendMessage('ch', 'oi')).toBe(false);
    expect(h.store.getSnapshot().messagesByChannel.get('ch')).toBeUndefined();
  });

  it('blank text sends nothing', async () => {
    const h = await signedIn();
    expect(h.store.actions.sendMessage('ch', '  \n ')).toBe(false);
    expect(h.gateway.sent).toEqual([]);
  });

  it('shows a trimmed pending copy under the nonce, replaced in place by the confirmation', async () => {
    const h = await signedIn();
    h.gateway.emit('message', { message: makeMessage({ id: 'before', channelId: 'ch', authorId: 'ana' }) });
    expect(h.store.actions.sendMessage('ch', '  olá  ')).toBe(true);
    const frame = h.gateway.sentOf('message:send')[0] as { d: { nonce: string; content: string } };
    expect(frame.d.content).toBe('olá');
    expect(frame.d.nonce).toMatch(/^[0-9a-f-]{36}$/);
    h.gateway.emit('message', { message: makeMessage({ id: 'after', channelId: 'ch', authorId: 'ana' }) });
    const pending = h.store.actions.getMessages('ch')[1]!;
    expect(pending).toMatchObject({
      id: frame.d.nonce,
      content: 'olá',
      pending: true,
      authorId: h.me.id,
      createdAt: 1_000,
    });
    expect(pending).not.toHaveProperty('authorImage');

    h.gateway.emit('message', {
      message: makeMessage({ id: 'srv', channelId: 'ch', authorId: h.me.id }),
      nonce: frame.d.nonce,
    });
    expect(h.store.actions.getMessages('ch').map((m) => m.id)).toEqual(['before', 'srv', 'after']);
  });
});

describe('ready', () => {
  it.each([
    ['online', 0],
    ['dnd', 1],
    ['invisible', 1],
  ])(
    'with status %s re-sends presence:set %i time(s), then hands the voice states to the call',
    async (status, times) => {
      const h = await signedIn({}, { prefs: { [STATUS_KEY]: status } });
      const ana = makeVoiceState({ userId: 'ana', roomId: 'r' });
      h.gateway.emit('ready', makeReady({ servers: [makeServer()], voiceStates: [ana] }));
      expect(h.gateway.sentOf('presence:set')).toEqual(times ? [{ t: 'presence:set', d: { status } }] : []);
      expect(h.store.getSnapshot().call.voiceStateByUser).toEqual({ ana });
    },
  );

  it('history requested before a reconnection is fetched again after it', async () => {
    const fetchMessages = vi.fn(() => Promise.resolve({ messages: [], hasMore: false }));
    const h = await signedIn({}, { api: { fetchMessages } });
    await h.store.actions.ensureHistory('ch');
    await h.store.actions.ensureHistory('ch');
    expect(fetchMessages).toHaveBeenCalledTimes(1);
    h.gateway.emit('ready', makeReady());
    await h.store.actions.ensureHistory('ch');
    expect(fetchMessages).toHaveBeenCalledTimes(2);
  });

  it('a history fetched again after a reconnection changes nothing the view holds when nothing is new', async () => {
    const page = { messages: [makeMessage({ id: 'm1', channelId: 'ch', createdAt: 1 })], hasMore: false };
    const fetchMessages = vi.fn(() => Promise.resolve(structuredClone(page)));
    const h = await signedIn({}, { api: { fetchMessages } });
    await h.store.actions.ensureHistory('ch');
    const shown = h.store.actions.getMessages('ch');
    h.gateway.emit('ready', makeReady());
    await h.store.actions.ensureHistory('ch');
    expect(fetchMessages).toHaveBeenCalledTimes(2);
    expect(h.store.actions.getMessages('ch')).toBe(shown);
  });
});

describe('history and missions failures', () => {
  it('a failed history load is swallowed and retried next time', async () => {
    const fetchMessages = vi
      .fn()
      .mockRejectedValueOnce(new ApiError(0, 'network', 'x'))
      .mockResolvedValueOnce({ messages: [makeMessage({ id: 'm', channelId: 'ch' })], hasMore: false });
    const h = await signedIn({}, { api: { fetchMessages } });
    await h.store.actions.ensureHistory('ch');
    await h.store.actions.ensureHistory('ch');
    expect(h.store.actions.getMessages('ch').map((m) => m.id)).toEqual(['m']);
  });

  it('a failed missions load is retried; deleting the last mission removes it by id', async () => {
    const q = makeQuest({ id: 'q', serverId: 's' });
    const fetchQuests = vi
      .fn()
      .mockRejectedValueOnce(new Error('x'))
      .mockResolvedValueOnce({ quests: [q] });
    const h = await signedIn(
      {},
      { api: { fetchQuests, removeQuest: () => Promise.resolve({ quests: [] }) } },
    );
    await h.store.actions.ensureQuests('s');
    await h.store.actions.ensureQuests('s');
    expect(h.store.actions.questsOf('s')).toEqual([q]);
    await h.store.actions.removeQuest('q');
    expect(h.store.actions.questsOf('s')).toEqual([]);
  });
});

describe('servers', () => {
  it('leaveServer leaves the own voice room when it belongs to that server', async () => {
    const room = makeVoiceRoom({ id: 'room' });
    const s = makeServer({ id: 's', voiceRooms: [room] });
    const probe = probeCall();
    const h = await signedIn(
      { servers: [s] },
      { call: probe.call, api: { leaveServer: () => Promise.resolve() } },
    );
    await h.store.actions.joinRoom('room');
    h.store.actions.openServerSettings('s');
    await h.store.actions.leaveServer('s');
    expect(probe.log).toContain('leaveVoice');
    expect(h.store.getSnapshot().call.connectedRoomId).toBeNull();
    expect(h.store.getSnapshot()).toMatchObject({
      serverList: [],
      activeServerId: null,
      serverSettingsId: null,
    });
  });

  it('a refused leaveServer changes nothing and passes the failure on', async () => {
    const refused = new ApiError(403, 'forbidden', 'Não pode.');
    const h = await signedIn(
      { servers: [makeServer({ id: 's' })] },
      { api: { leaveServer: () => Promise.reject(refused) } },
    );
    const before = h.store.getSnapshot();
    await expect(h.store.actions.leaveServer('s')).rejects.toBe(refused);
    expect(h.store.getSnapshot()).toBe(before);
  });

  it('reorderServers keeps the local order when the request fails', async () => {
    const servers = ['a', 'b', 'c'].map((id) => makeServer({ id }));
    const h = await signedIn(
      { servers },
      { api: { reorderServers: () => Promise.reject(new Error('down')) } },
    );
    await h.store.actions.reorderServers(['c', 'a']);
    expect(h.store.getSnapshot().serverList.map((s) => s.id)).toEqual(['c', 'a', 'b']);
    expect(h.api.reorderServers).toHaveBeenCalledWith(['c', 'a']);
  });

  it('permission wrappers: nobody acts on himself; unknown servers give nothing', async () => {
    const server: Server = makeServer({
      id: 's',
      members: [makeMember({ id: 'owner' }), makeMember({ id: 'x' })],
    });
    const me = makeUser({ id: 'owner' });
    const h = await signedIn({ servers: [server] }, { me });
    expect(h.store.actions.canActOnIn('s', 'x')).toBe(true);
    expect(h.store.actions.canActOnIn('s', 'owner')).toBe(false);
    expect(h.store.actions.roleCtxIn('nope')).toBeNull();
    expect(h.store.actions.canIn('nope', 1)).toBe(false);
  });
});

describe('conversations and focus', () => {
  it('openDmWith selects a listed conversation without a request', async () => {
    const d = makeDm({ id: 'd', unread: 2 });
    const h = await signedIn({ dms: [d] });
    await h.store.actions.openDmWith(d.other.id);
    expect(h.api.openDm).not.toHaveBeenCalled();
    expect(h.store.getSnapshot()).toMatchObject({
      homeOpen: true,
      homeTab: 'dms',
      activeDmId: 'd',
      dmUnreadTotal: 0,
    });
    expect(h.gateway.sentOf('channel:read')).toEqual([{ t: 'channel:read', d: { channelId: 'd' } }]);
  });

  it('openDmWith puts a new conversation first and selects it', async () => {
    const fresh = makeDm({ id: 'new' });
    const h = await signedIn(
      { dms: [makeDm({ id: 'old' })] },
      { api: { openDm: () => Promise.resolve(fresh) } },
    );
    await h.store.actions.openDmWith(fresh.other.id);
    expect(h.store.getSnapshot().dms.map((d) => d.id)).toEqual(['new', 'old']);
    expect(h.store.getSnapshot().activeDmId).toBe('new');
  });

  it('on the friends page the still-selected conversation is not on screen: nothing is marked read', async () => {
    const h = await signedIn({ dms: [makeDm({ id: 'd' })] });
    h.store.actions.selectDm('d');
    h.store.actions.openFriends();
    h.gateway.sent.length = 0;
    h.gateway.emit('message', {
      message: makeMessage({ channelId: 'd', authorId: 'ana', authorName: 'Ana', content: 'oi' }),
    });
    h.gateway.emit('dmChannel', { channel: makeDm({ id: 'd', unread: 1, updatedAt: 9 }) });
    h.platform.gainFocus();
    expect(h.gateway.sentOf('channel:read')).toEqual([]);
    expect(h.store.getSnapshot().dmUnreadTotal).toBe(1);
    expect(h.sounds.played).toEqual(['dm']);
    expect(h.platform.notifications).toEqual([{ title: 'Ana', body: 'oi' }]);
  });

  it('gaining focus marks the shown conversation read', async () => {
    const h = await signedIn({ dms: [makeDm({ id: 'd' })] });
    h.store.actions.selectDm('d');
    h.platform.focused = false;
    h.gateway.emit('dmChannel', { channel: makeDm({ id: 'd', unread: 4, updatedAt: 9 }) });
    expect(h.store.getSnapshot().dmUnreadTotal).toBe(4);
    h.gateway.sent.length = 0;
    h.platform.gainFocus();
    expect(h.store.getSnapshot().dmUnreadTotal).toBe(0);
    expect(h.gateway.sentOf('channel:read')).toHaveLength(1);
  });
});

describe('own status and presence', () => {
  it('setMyStatus stores, announces; invisible reads as offline for oneself', async () => {
    const h = await signedIn();
    h.store.actions.setMyStatus('invisible');
    expect(h.prefs.data[STATUS_KEY]).toBe('invisible');
    expect(h.gateway.sentOf('presence:set')).toEqual([{ t: 'presence:set', d: { status: 'invisible' } }]);
    expect(h.store.actions.statusOf(h.me.id)).toBe('offline');
    expect(h.store.actions.isOnline(h.me.id)).toBe(true);
  });

  it('others: dnd counts as online, a missing entry as offline', async () => {
    const h = await signedIn();
    h.gateway.emit('presence', { userId: 'u', status: 'dnd' });
    expect([h.store.actions.statusOf('u'), h.store.actions.isOnline('u')]).toEqual(['dnd', true]);
    h.gateway.emit('presence', { userId: 'u', status: 'offline' });
    expect([h.store.actions.statusOf('u'), h.store.actions.isOnline('u')]).toEqual(['offline', false]);
  });
});

describe('tray status', () => {
  it('follows the call: once at creation, then on each change of room, mute or deafen', async () => {
    const h = await signedIn();
    await h.store.actions.joinRoom('r');
    await h.store.actions.toggleMute();
    h.store.actions.dismissShareLost();
    await h.store.actions.toggleMute();
    await h.store.actions.leaveRoom();
    expect(h.platform.tray).toEqual(['idle', 'connected', 'muted', 'connected', 'idle']);
  });

  it('a failing tray call is ignored', async () => {
    const h = makeHarness();
    h.platform.setTrayStatus = () => Promise.reject(new Error('no tray'));
    await expect(h.store.actions.joinRoom('r')).resolves.toBeUndefined();
    expect(h.store.getSnapshot().call.connectedRoomId).toBe('r');
    await flush();
  });
});

describe('logout', () => {
  it('leaves voice, stops the gateway, signs out, clears the token and resets, in that order', async () => {
    const order: string[] = [];
    const probe = probeCall(order);
    const h = await signedIn(
      { servers: [makeServer()], dms: [makeDm()] },
      {
        call: probe.call,
        api: {
          signOut: () => {
            order.push(`signOut:gatewayStopped=${h.gateway.stopped}`);
            return Promise.reject(new ApiError(0, 'network', 'x'));
          },
        },
      },
    );
    await h.store.actions.joinRoom('r');
    await h.store.actions.toggleMute();
    h.store.actions.setMyStatus('dnd');
    await h.store.actions.logout();
    expect(order).toEqual(['leaveVoice', 'signOut:gatewayStopped=1']);
    // The engine's own mute wish is cleared too, or the next user joins silenced.
    expect(probe.engine.isMuted).toBe(false);
    expect(h.tokens.get()).toBeNull();
    expect(h.store.getSnapshot()).toMatchObject({
      user: null,
      serverList: [],
      dms: [],
      myStatus: 'dnd',
      call: { connectedRoomId: null, selfMuted: false, selfDeafened: false },
    });
  });

  it('answers of the ended session are dropped', async () => {
    const page = deferred<{ messages: ReturnType<typeof makeMessage>[]; hasMore: boolean }>();
    const h = await signedIn(
      {},
      { api: { fetchMessages: () => page.promise, signOut: () => Promise.resolve() } },
    );
    const loading = h.store.actions.ensureHistory('ch');
    await h.store.actions.logout();
    page.resolve({ messages: [makeMessage({ channelId: 'ch' })], hasMore: false });
    await loading;
    expect(h.store.getSnapshot().messagesByChannel.size).toBe(0);
  });
});

describe('fetch-once loads', () => {
  it.each([
    ['history', (h: Harness) => h.store.actions.ensureHistory('ch'), 'fetchMessages'],
    ['missions', (h: Harness) => h.store.actions.ensureQuests('s'), 'fetchQuests'],
  ] as const)('a %s load answered after sign-out changes nothing', async (_what, load, endpoint) => {
    const answer = deferred<never>();
    const h = await signedIn(
      {},
      { api: { [endpoint]: () => answer.promise, signOut: () => Promise.resolve() } },
    );
    const loading = load(h);
    await h.store.actions.logout();
    const before = h.store.getSnapshot();
    const value =
      endpoint === 'fetchMessages'
        ? { messages: [makeMessage({ channelId: 'ch' })], hasMore: false }
        : { quests: [makeQuest({ serverId: 's' })] };
    answer.resolve(value as never);
    await loading;
    expect(h.store.getSnapshot()).toBe(before);
  });
});

describe('subscribe and snapshots', () => {
  it('publishes a new snapshot per change and keeps untouched parts identical', async () => {
    const h: Harness = await signedIn({ servers: [makeServer()] });
    const seen: unknown[] = [];
    const off = h.store.subscribe(() => seen.push(h.store.getSnapshot()));
    const before = h.store.getSnapshot();
    h.gateway.emit('message', { message: makeMessage({ channelId: 'x', authorId: 'ana' }) });
    const after = h.store.getSnapshot();
    expect(seen).toEqual([after]);
    expect(after).not.toBe(before);
    expect(after.serverList).toBe(before.serverList);
    off();
    h.gateway.emit('message', { message: makeMessage({ channelId: 'x', authorId: 'ana' }) });
    expect(seen).toHaveLength(1);
  });
});
