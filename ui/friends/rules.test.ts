import { describe, expect, it } from 'vitest';
import { ApiError } from '../../net/api';
import { makeDm, makeMember, makeRole, makeServer, makeUser } from '../../model/fixtures';
import { signedIn } from '../../state/testSupport';
import type { FriendState } from '../../state/types';
import { cardPosition, cardUserOf, failureText, friendActionOf, liftToFit, previewOf } from './rules';

describe('friendActionOf', () => {
  it.each<[string, FriendState, ReturnType<typeof friendActionOf>]>([
    ['oneself: no friendship button', { kind: 'self' }, { kind: 'none' }],
    ['a stranger: add', { kind: 'none' }, { kind: 'add' }],
    ['a request sent: cancel it', { kind: 'outgoing', linkId: 'l1' }, { kind: 'cancel', linkId: 'l1' }],
    ['a request received: answer it', { kind: 'incoming', linkId: 'l2' }, { kind: 'answer', linkId: 'l2' }],
    ['a friend: only the mark', { kind: 'friend', linkId: 'l3' }, { kind: 'friends' }],
  ])('%s', (_name, state, action) => {
    expect(friendActionOf(state)).toEqual(action);
  });
});

describe('cardPosition', () => {
  const vp = { width: 1000, height: 700 };
  it.each([
    ['the lower right corner', 1000, 700, 708, 360],
    ['the upper left corner', 2, 2, 8, 8],
    ['the middle', 300, 200, 300, 200],
    ['past the right edge only', 990, 100, 708, 100],
  ])('at %s', (_name, x, y, left, top) => {
    expect(cardPosition(x, y, vp)).toEqual({ left, top });
  });

  it('keeps the top margin in a window shorter than the card', () => {
    expect(cardPosition(500, 200, { width: 600, height: 300 })).toEqual({ left: 308, top: 8 });
  });
});

describe('liftToFit', () => {
  it.each([
    ['fits: stays', 100, 300, 700, 100],
    ['taller than assumed: lifted to 8 px above the foot', 360, 420, 700, 272],
    ['taller than the window: the top margin wins', 8, 800, 700, 8],
  ])('%s', (_name, top, height, vh, expected) => {
    expect(liftToFit(top, height, vh)).toBe(expected);
  });
});

describe('previewOf', () => {
  it.each([
    ['no message yet', null, 'Sem mensagens ainda'],
    ['the own last message', { authorId: 'me', content: 'até amanhã' }, 'Você: até amanhã'],
    ["the other's last message", { authorId: 'ana', content: 'bom dia' }, 'bom dia'],
  ])('%s', (_name, lastMessage, text) => {
    expect(previewOf({ lastMessage }, 'me')).toBe(text);
  });
});

describe('failureText', () => {
  it.each([
    [
      "the backend's text",
      new ApiError(404, 'user_not_found', 'Usuário não encontrado.'),
      'Usuário não encontrado.',
    ],
    ['an error without a message', new Error(''), 'Não deu certo.'],
    ['something that is not an error', 'boom', 'Não deu certo.'],
  ])('%s', (_name, err, text) => {
    expect(failureText(err)).toBe(text);
  });
});

describe('cardUserOf', () => {
  const me = makeUser({ id: 'me', name: 'Eu' });
  const mod = makeRole({ id: 'r-mod', serverId: 's1', name: 'Mod', color: '#3366ff', position: 1 });
  const vip = makeRole({ id: 'r-vip', serverId: 's1', name: 'VIP', color: null, position: 2 });
  const s1 = makeServer({
    id: 's1',
    ownerId: 'ana',
    roles: [vip, mod],
    members: [
      makeMember({ id: 'me', name: 'Eu' }),
      makeMember({ id: 'ana', name: 'Ana', roleIds: ['r-vip', 'r-mod'] }),
    ],
  });
  const s2 = makeServer({
    id: 's2',
    members: [makeMember({ id: 'me', name: 'Eu' }), makeMember({ id: 'bia', name: 'Bia na s2' })],
  });
  const dm = makeDm({ other: makeUser({ id: 'caio', name: 'Caio' }) });

  it.each([
    [
      'a member of the active server, with roles in position order and colour',
      'ana',
      'Ana',
      ['Mod', 'VIP'],
      '#3366ff',
      true,
    ],
    ['a member of another server: no roles, no colour', 'bia', 'Bia na s2', [], null, false],
    ['known only from a conversation', 'caio', 'Caio', [], null, false],
  ])('%s', async (_name, id, name, roles, color, owns) => {
    const h = await signedIn({ user: me, servers: [s1, s2], dms: [dm] }, { me });
    const u = cardUserOf(h.store.getSnapshot(), id)!;
    expect([u.name, u.roles.map((r) => r.name), u.color, u.ownsServer]).toEqual([name, roles, color, owns]);
  });

  it('finds the signed-in user and nobody unknown', async () => {
    const h = await signedIn({ user: me, servers: [], dms: [] }, { me });
    expect(cardUserOf(h.store.getSnapshot(), 'me')?.name).toBe('Eu');
    expect(cardUserOf(h.store.getSnapshot(), 'ghost')).toBeNull();
  });

  it('prefers the active server over an earlier one in the list', async () => {
    const early = makeServer({ id: 's0', members: [makeMember({ id: 'ana', name: 'Ana antiga' })] });
    const h = await signedIn({ user: me, servers: [early, s1] }, { me });
    h.store.actions.selectServer('s1');
    expect(cardUserOf(h.store.getSnapshot(), 'ana')?.name).toBe('Ana');
    h.store.actions.selectServer('s0');
    expect(cardUserOf(h.store.getSnapshot(), 'ana')?.name).toBe('Ana antiga');
  });
});
