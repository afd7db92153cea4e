import { describe, expect, it } from 'vitest';
import type { LocalMessage, Message, Server } from '../../model';
import {
  makeDm,
  makeFriendEntry,
  makeFriendLists,
  makeMember,
  makeMessage,
  makeQuest,
  makeReady,
  makeServer,
  makeTextChannel,
  makeUser,
} from '../../model/fixtures';
import { derive } from '../derive';
import { initialCall, type CallState } from '../call';
import { PMap } from '../pmap';
import type { SessionState } from '../types';
import { receiveDmChannel } from './dms';
import { mergeHistory, receiveMessage } from './messages';
import { applyPresence } from './presence';
import { removeQuestEverywhere, setQuests } from './quests';
import {
  addMember,
  mergeServer,
  placeCreatedServer,
  placeJoinedServer,
  removeServer,
  reorderServers,
} from './servers';
import { applyBootstrap, applyReady, initialState, resetSession } from './session';

const base = (over: Partial<SessionState> = {}): SessionState => ({
  ...initialState('online', initialCall()),
  ...over,
});
const ids = (xs: readonly { id: string }[]) => xs.map((x) => x.id);

describe('ready', () => {
  const a = makeServer({ id: 'a' });
  const b = makeServer({ id: 'b' });
  const c = makeServer({ id: 'c' });

  it.each([
    ['keeps the active server still listed', 'b', [a, b], 'b'],
    ['falls back to the first server when the active one is gone', 'c', [a, b], 'a'],
    ['picks the first server when none was active', null, [b, a], 'b'],
    ['has no active server when the list is empty', 'a', [], null],
  ] as const)('%s', (_name, active, servers, expected) => {
    const s = applyReady(
      base({ activeServerId: active, serverList: [a, b, c] }),
      makeReady({ servers: [...servers] }),
    );
    expect(s.activeServerId).toBe(expected);
  });

  it('keeps viewed channels and messages, fills missing defaults and forgets requested histories', () => {
    const held = makeMessage({ channelId: 'x' });
    const s = applyReady(
      base({
        viewedChannelByServer: { a: 'quests' },
        messagesByChannel: PMap.from({ x: [held] }),
        historyRequested: new Set(['x']),
      }),
      makeReady({ servers: [a, b], presence: { u1: 'dnd' } }),
    );
    expect(s.viewedChannelByServer).toEqual({ a: 'quests', b: b.textChannels[0]!.id });
    expect(s.messagesByChannel.get('x')).toEqual([held]);
    expect(s.historyRequested.size).toBe(0);
    expect(s.presenceByUser.toObject()).toEqual({ u1: 'dnd' });
  });

  it('a server without text channels gets no default view', () => {
    const bare = makeServer({ id: 'bare', textChannels: [] });
    expect(applyReady(base(), makeReady({ servers: [bare] })).viewedChannelByServer).toEqual({});
  });
});

describe('bootstrap', () => {
  it('keeps an active server even when it is not in the new list (only "ready" checks)', () => {
    const s = applyBootstrap(base({ activeServerId: 'gone' }), {
      user: makeUser(),
      servers: [makeServer({ id: 'a' })],
      dms: [],
      friends: makeFriendLists(),
    });
    expect(s.activeServerId).toBe('gone');
  });
});

describe('message:new', () => {
  const mine = (id: string, extra: Partial<LocalMessage> = {}): LocalMessage => ({
    ...makeMessage({ id, channelId: 'ch' }),
    ...extra,
  });
  const start = () =>
    base({
      messagesByChannel: PMap.from({ ch: [mine('m1'), mine('nonce-1', { pending: true }), mine('m3')] }),
    });

  it.each<[string, Message, string | undefined, string[]]>([
    [
      'replaces the pending copy in place',
      makeMessage({ id: 'srv-9', channelId: 'ch' }),
      'nonce-1',
      ['m1', 'srv-9', 'm3'],
    ],
    [
      'appends a confirmation whose nonce matches nothing',
      makeMessage({ id: 'srv-9', channelId: 'ch' }),
      'other',
      ['m1', 'nonce-1', 'm3', 'srv-9'],
    ],
    [
      'ignores a message already held',
      makeMessage({ id: 'm3', channelId: 'ch' }),
      undefined,
      ['m1', 'nonce-1', 'm3'],
    ],
    [
      'appends a new message without nonce',
      makeMessage({ id: 'm4', channelId: 'ch' }),
      undefined,
      ['m1', 'nonce-1', 'm3', 'm4'],
    ],
    [
      'drops the pending copy when a history load already brought the stored one',
      makeMessage({ id: 'm3', channelId: 'ch' }),
      'nonce-1',
      ['m1', 'm3'],
    ],
  ])('%s', (_name, message, nonce, expected) => {
    const s = receiveMessage(start(), message, nonce);
    expect(ids(s.messagesByChannel.get('ch')!)).toEqual(expected);
  });

  it('the replacement is the confirmed record, no longer pending', () => {
    const s = receiveMessage(start(), makeMessage({ id: 'srv-9', channelId: 'ch' }), 'nonce-1');
    expect(s.messagesByChannel.get('ch')![1]!.pending).toBeUndefined();
  });

  it('starts a list for an unknown channel without touching others', () => {
    const before = start();
    const s = receiveMessage(before, makeMessage({ id: 'z', channelId: 'other' }));
    expect(ids(s.messagesByChannel.get('other')!)).toEqual(['z']);
    expect(s.messagesByChannel.get('ch')).toBe(before.messagesByChannel.get('ch'));
  });
});

describe('history merge', () => {
  it('keeps pending and live messages once, ordered by time then id', () => {
    const live = makeMessage({ id: 'b-live', channelId: 'ch', createdAt: 300 });
    const pending: LocalMessage = {
      ...makeMessage({ id: 'nonce', channelId: 'ch', createdAt: 400 }),
      pending: true,
    };
    const s0 = base({ messagesByChannel: PMap.from({ ch: [live, pending] }) });
    const page = [
      makeMessage({ id: 'old', channelId: 'ch', createdAt: 100 }),
      makeMessage({ id: 'b-live', channelId: 'ch', createdAt: 300 }),
      makeMessage({ id: 'a-tie', channelId: 'ch', createdAt: 300 }),
    ];
    const s = mergeHistory(s0, 'ch', page);
    expect(ids(s.messagesByChannel.get('ch')!)).toEqual(['old', 'a-tie', 'b-live', 'nonce']);
    expect(s.messagesByChannel.get('ch')![3]!.pending).toBe(true);
  });

  // A page fetched again after a reconnection: rows already shown keep their
  // objects (so they do not re-render) unless the stored message differs.
  const msg = (id: string, at: number, content = `texto ${id}`) =>
    makeMessage({ id, channelId: 'ch', authorId: 'ana', authorName: 'Ana', content, createdAt: at });
  const held = [msg('m1', 100), msg('m2', 200), msg('m3', 300)];
  const loaded = base({ messagesByChannel: PMap.from({ ch: held }) });
  it.each([
    ['the same page again', [msg('m1', 100), msg('m2', 200), msg('m3', 300)], ['m1', 'm2', 'm3'], []],
    ['a newer message', [msg('m2', 200), msg('m3', 300), msg('m4', 400)], ['m1', 'm2', 'm3', 'm4'], ['m4']],
    ['a changed author picture', [{ ...msg('m2', 200), authorImage: '/a.png' }], ['m1', 'm2', 'm3'], ['m2']],
    [
      'a changed content',
      [msg('m1', 100), msg('m2', 200, 'outro'), msg('m3', 300)],
      ['m1', 'm2', 'm3'],
      ['m2'],
    ],
  ])('%s: only new or changed messages are new objects', (_name, page, order, fresh) => {
    const s = mergeHistory(loaded, 'ch', page);
    const list = s.messagesByChannel.get('ch')!;
    expect(ids(list)).toEqual(order);
    const replaced = list.filter((m) => !held.includes(m)).map((m) => m.id);
    expect(replaced).toEqual(fresh);
    if (fresh.length === 0) expect(s).toBe(loaded);
  });

  it('a pending message is never taken for the stored one', () => {
    const pending: LocalMessage = { ...msg('m1', 100), pending: true };
    const s0 = base({ messagesByChannel: PMap.from({ ch: [pending] }) });
    const s = mergeHistory(s0, 'ch', [msg('m1', 100)]);
    expect(s.messagesByChannel.get('ch')![0]!.pending).toBeUndefined();
  });

  it('an empty first page still marks the channel as loaded', () => {
    const s = mergeHistory(base(), 'ch', []);
    expect(s.messagesByChannel.get('ch')).toEqual([]);
  });
});

describe('quests', () => {
  it('removing the last mission drops it by id from every list', () => {
    const q = makeQuest({ id: 'q1', serverId: 's1' });
    const other = makeQuest({ id: 'q2', serverId: 's2' });
    const s = removeQuestEverywhere(base({ questsByServer: { s1: [q], s2: [other] } }), 'q1');
    expect(s.questsByServer).toEqual({ s1: [], s2: [other] });
  });

  it('setQuests marks the server as requested', () => {
    const s = setQuests(base(), 's1', [makeQuest()]);
    expect(s.questsRequested.has('s1')).toBe(true);
  });
});

describe('server list', () => {
  const list = ['a', 'b', 'c', 'd'].map((id) => makeServer({ id }));

  it.each([
    [
      'unknown ids are skipped; unnamed servers follow in their old order',
      ['c', 'zz', 'a'],
      ['c', 'a', 'b', 'd'],
    ],
    ['a repeated id counts once', ['b', 'b'], ['b', 'a', 'c', 'd']],
    ['an empty order changes nothing', [], ['a', 'b', 'c', 'd']],
  ])('%s', (_name, order, expected) => {
    expect(ids(reorderServers(base({ serverList: list }), order).serverList)).toEqual(expected);
  });

  it('mergeServer replaces in place and only defaults a missing view', () => {
    const s0 = base({ serverList: list, viewedChannelByServer: { b: 'quests' } });
    const renamed: Server = { ...list[1]!, name: 'novo' };
    const s = mergeServer(s0, renamed);
    expect(ids(s.serverList)).toEqual(['a', 'b', 'c', 'd']);
    expect(s.serverList[1]!.name).toBe('novo');
    expect(s.viewedChannelByServer.b).toBe('quests');
    expect(mergeServer(s0, makeServer({ id: 'e' })).serverList.map((x) => x.id)).toEqual([
      'a',
      'b',
      'c',
      'd',
      'e',
    ]);
  });

  it('createServer leaves a listed copy untouched but still shows and activates it', () => {
    const listed = list[0]!;
    const answer: Server = { ...listed, name: 'resposta', textChannels: [makeTextChannel({ id: 't-new' })] };
    const s = placeCreatedServer(base({ serverList: list, viewedChannelByServer: { a: 'old' } }), answer);
    expect(s.serverList[0]!.name).toBe(listed.name);
    expect(s.viewedChannelByServer.a).toBe('t-new');
    expect(s.activeServerId).toBe('a');
  });

  it('joinServer keeps an existing view', () => {
    const s = placeJoinedServer(base({ serverList: list, viewedChannelByServer: { a: 'quests' } }), list[0]!);
    expect(s.viewedChannelByServer.a).toBe('quests');
    expect(s.activeServerId).toBe('a');
  });

  it('removeServer clears the active server and the open settings that named it', () => {
    const s = removeServer(base({ serverList: list, activeServerId: 'b', serverSettingsId: 'b' }), 'b');
    expect(ids(s.serverList)).toEqual(['a', 'c', 'd']);
    expect([s.activeServerId, s.serverSettingsId]).toEqual([null, null]);
  });

  it('memberJoined appends once and ignores unknown servers', () => {
    const m = makeMember({ id: 'new' });
    const s1 = addMember(base({ serverList: list }), 'a', m);
    expect(s1.serverList[0]!.members.map((x) => x.id)).toContain('new');
    expect(addMember(s1, 'a', m)).toBe(s1);
    expect(addMember(s1, 'nope', m)).toBe(s1);
  });
});

describe('dm:channel', () => {
  it('re-sorts newest first and zeroes unread only when viewed', () => {
    const d1 = makeDm({ id: 'd1', updatedAt: 10 });
    const d2 = makeDm({ id: 'd2', updatedAt: 20 });
    const s0 = base({ dms: [d2, d1] });
    const bumped = { ...d1, updatedAt: 30, unread: 2 };
    expect(receiveDmChannel(s0, bumped, false).dms.map((d) => [d.id, d.unread])).toEqual([
      ['d1', 2],
      ['d2', 0],
    ]);
    expect(receiveDmChannel(s0, bumped, true).dms[0]!.unread).toBe(0);
  });
});

describe('presence', () => {
  it('"offline" removes the entry; other values set it', () => {
    let s = applyPresence(base(), 'u', 'dnd');
    expect(s.presenceByUser.toObject()).toEqual({ u: 'dnd' });
    s = applyPresence(s, 'u', 'offline');
    expect(s.presenceByUser.toObject()).toEqual({});
  });
});

describe('derived fields', () => {
  it.each([
    ['one pending friend request and no unread messages', [0, 0], 1, 1],
    ['unread messages plus requests', [2, 3], 2, 7],
    ['nothing', [], 0, 0],
  ])('dmUnreadTotal: %s', (_name, unread, requests, total) => {
    const s = derive(
      null,
      base({
        dms: unread.map((n) => makeDm({ unread: n })),
        friends: makeFriendLists({ incoming: Array.from({ length: requests }, () => makeFriendEntry()) }),
      }),
    );
    expect(s.dmUnreadTotal).toBe(total);
  });

  it('userDirectory: later servers win, the signed-in user wins, rebuilt only when its inputs change', () => {
    const me = makeUser({ id: 'me', name: 'Eu mesmo', image: 'me.png' });
    const s1 = makeServer({
      members: [makeMember({ id: 'x', name: 'antigo' }), makeMember({ id: 'me', name: 'velho' })],
    });
    const s2 = makeServer({ members: [makeMember({ id: 'x', name: 'novo' })] });
    const a = derive(null, base({ user: me, serverList: [s1, s2] }));
    expect(a.userDirectory.get('x')?.name).toBe('novo');
    expect(a.userDirectory.get('me')).toEqual({ name: 'Eu mesmo', image: 'me.png' });
    const b = derive(a, receiveMessage(a, makeMessage()));
    expect(b.userDirectory).toBe(a.userDirectory);
    const c = derive(b, mergeServer(b, { ...s2, members: [makeMember({ id: 'y' })] }));
    expect(c.userDirectory).not.toBe(a.userDirectory);
    expect(c.userDirectory.get('y')).toBeDefined();
  });

  it('viewedChannelId follows the active server', () => {
    const s = derive(null, base({ activeServerId: 'a', viewedChannelByServer: { a: 't1', b: 't2' } }));
    expect(s.viewedChannelId).toBe('t1');
    expect(derive(s, { ...s, activeServerId: null }).viewedChannelId).toBeNull();
  });
});

describe('logout reset', () => {
  it('clears the session, missions included, and keeps only the chosen status', () => {
    const q = makeQuest({ serverId: 's1' });
    const s0 = base({
      user: makeUser(),
      myStatus: 'dnd',
      serverList: [makeServer()],
      dms: [makeDm()],
      homeOpen: true,
      homeTab: 'friends',
      activeDmId: 'd',
      activeServerId: 's1',
      profileTarget: { userId: 'u', x: 1, y: 2 },
      viewedChannelByServer: { s1: 't' },
      messagesByChannel: PMap.from({ t: [makeMessage()] }),
      presenceByUser: PMap.from({ u: 'online' }),
      historyRequested: new Set(['t']),
      questsByServer: { s1: [q] },
      questsRequested: new Set(['s1']),
      call: { connectedRoomId: 'r', selfMuted: true, selfDeafened: true } as CallState,
    });
    const s = resetSession(s0);
    expect(s).toMatchObject({
      user: null,
      serverList: [],
      dms: [],
      friends: makeFriendLists(),
      homeTab: 'dms',
      homeOpen: false,
      activeDmId: null,
      profileTarget: null,
      activeServerId: null,
      viewedChannelByServer: {},
      myStatus: 'dnd',
      questsByServer: {},
      call: { connectedRoomId: null, selfMuted: false, selfDeafened: false },
    });
    expect([s.messagesByChannel.size, s.presenceByUser.size, s.historyRequested.size]).toEqual([0, 0, 0]);
    expect(s.questsRequested.size).toBe(0);
  });
});
