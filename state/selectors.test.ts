import { describe, expect, it } from 'vitest';
import {
  makeFriendEntry,
  makeFriendLists,
  makeMember,
  makeRole,
  makeServer,
  makeUser,
  makeVoiceRoom,
} from '../model/fixtures';
import { initialCall } from './call';
import { initialState } from './reducers/session';
import { canActOnIn, canIn, friendStateOf, getRoom, roleCtxIn, trayStatusOf } from './selectors';
import type { SessionState } from './types';

const me = makeUser({ id: 'me' });
const state = (over: Partial<SessionState> = {}): SessionState => ({
  ...initialState('online', initialCall()),
  user: me,
  ...over,
});

describe('friendStateOf', () => {
  const friends = makeFriendLists({
    friends: [makeFriendEntry({ id: 'l1', user: makeUser({ id: 'f' }) })],
    incoming: [
      makeFriendEntry({ id: 'l2', user: makeUser({ id: 'i' }) }),
      makeFriendEntry({ id: 'l3', user: makeUser({ id: 'both' }) }),
    ],
    outgoing: [
      makeFriendEntry({ id: 'l4', user: makeUser({ id: 'o' }) }),
      makeFriendEntry({ id: 'l5', user: makeUser({ id: 'both' }) }),
    ],
  });
  it.each([
    ['me', { kind: 'self' }],
    ['f', { kind: 'friend', linkId: 'l1' }],
    ['i', { kind: 'incoming', linkId: 'l2' }],
    ['o', { kind: 'outgoing', linkId: 'l4' }],
    ['both', { kind: 'incoming', linkId: 'l3' }],
    ['stranger', { kind: 'none' }],
  ])('%s', (userId, expected) => {
    expect(friendStateOf(state({ friends }), userId)).toEqual(expected);
  });
});

describe('permission wrappers for the signed-in user', () => {
  const mod = makeRole({ id: 'mod', position: 2, permissions: 4 });
  const server = makeServer({
    id: 's',
    ownerId: 'owner',
    roles: [mod, makeRole({ id: 'top', position: 1 })],
    members: [
      makeMember({ id: 'owner' }),
      makeMember({ id: 'me', roleIds: ['mod'] }),
      makeMember({ id: 'peer', roleIds: ['mod'] }),
      makeMember({ id: 'plain' }),
      makeMember({ id: 'boss', roleIds: ['top'] }),
    ],
  });
  const s = state({ serverList: [server] });

  it.each([
    ['plain', true],
    ['peer', false],
    ['boss', false],
    ['owner', false],
    ['me', false],
    ['nobody', false],
  ])('canActOnIn %s -> %s', (target, expected) => {
    expect(canActOnIn(s, 's', target)).toBe(expected);
  });

  it('roleCtxIn and canIn', () => {
    expect(roleCtxIn(s, 's')).toEqual({ isOwner: false, perms: 4, rank: 2 });
    expect([canIn(s, 's', 4), canIn(s, 's', 8), canIn(s, 'x', 4)]).toEqual([true, false, false]);
    expect(roleCtxIn(state({ serverList: [server], user: null }), 's')).toBeNull();
  });
});

describe('getRoom and tray status', () => {
  it('finds the first server holding the room', () => {
    const room = makeVoiceRoom({ id: 'r' });
    const a = makeServer({ id: 'a', voiceRooms: [room] });
    expect(getRoom(state({ serverList: [makeServer(), a] }), 'r')).toEqual({ server: a, room });
    expect(getRoom(state(), 'r')).toBeNull();
  });

  it.each([
    [null, false, false, 'idle'],
    [null, true, true, 'idle'],
    ['r', false, false, 'connected'],
    ['r', true, false, 'muted'],
    ['r', false, true, 'muted'],
  ] as const)('room %s muted %s deafened %s -> %s', (connectedRoomId, selfMuted, selfDeafened, tray) => {
    expect(trayStatusOf({ connectedRoomId, selfMuted, selfDeafened })).toBe(tray);
  });
});
