// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DmChannel, FriendLists, VoiceState } from '../../model';
import {
  makeDm,
  makeFriendEntry,
  makeFriendLists,
  makeMember,
  makeRole,
  makeServer,
  makeUser,
  makeVoiceRoom,
  makeVoiceState,
} from '../../model/fixtures';
import type { StoreApi } from '../../state/ports';
import { signedIn } from '../../state/testSupport';
import { SessionProvider } from '../session';
import { setUiScale } from '../shell/uiScale';
import { ProfilePopover } from './ProfilePopover';

afterEach(() => {
  cleanup();
  setUiScale(1);
});

const me = makeUser({ id: 'me', name: 'Eu' });
const mod = makeRole({ id: 'r-mod', serverId: 's1', name: 'Moderação', color: '#3366ff', position: 1 });
const server = makeServer({
  id: 's1',
  name: 'Clube',
  ownerId: 'ana',
  roles: [mod],
  voiceRooms: [makeVoiceRoom({ id: 'room-1', serverId: 's1', name: 'Resenha' })],
  members: [
    makeMember({ id: 'me', name: 'Eu' }),
    makeMember({ id: 'ana', name: 'Ana', roleIds: ['r-mod'] }),
    makeMember({ id: 'bia', name: 'Bia' }),
  ],
});

async function mount(
  opts: {
    friends?: FriendLists;
    dms?: DmChannel[];
    voice?: VoiceState[];
    joinedRoom?: string;
    api?: Partial<StoreApi>;
    prefs?: Record<string, string>;
  } = {},
) {
  const h = await signedIn(
    { user: me, servers: [server], friends: opts.friends ?? makeFriendLists(), dms: opts.dms ?? [] },
    { me, api: opts.api, prefs: opts.prefs },
  );
  h.gateway.emit('status', 'connected');
  if (opts.joinedRoom) await h.store.actions.joinRoom(opts.joinedRoom);
  for (const vs of opts.voice ?? []) h.gateway.emit('voiceState', vs);
  // The call's own actions, watched after the set-up above.
  const calls = {
    joinRoom: vi.spyOn(h.store.actions, 'joinRoom'),
    watchStream: vi.spyOn(h.store.actions, 'watchStream'),
    setUserVolume: vi.spyOn(h.store.actions, 'setUserVolume'),
  };
  render(
    <SessionProvider store={h.store}>
      <div data-testid="outside">fora</div>
      <ProfilePopover />
    </SessionProvider>,
  );
  const open = (id: string, x = 100, y = 100) => act(() => h.store.actions.openProfile(id, x, y));
  return { h, open, calls, user: userEvent.setup() };
}

const card = (name: string) => screen.getByRole('dialog', { name: `Perfil de ${name}` });

describe('ProfilePopover placement', () => {
  it.each([
    [1, 1000, 700],
    [1.25, 1250, 875],
  ])('at factor %s stays inside a window of 1000 × 700 interface pixels', async (factor, w, h) => {
    Object.assign(window, { innerWidth: w, innerHeight: h });
    setUiScale(factor as 1 | 1.25);
    const { open } = await mount();
    open('ana', 1000, 700);
    expect(card('Ana').style).toMatchObject({ left: '708px', top: '360px' });
    open('ana', 2, 2);
    expect(card('Ana').style).toMatchObject({ left: '8px', top: '8px' });
  });
});

describe('ProfilePopover contents', () => {
  it('a member of the active server: colour banner, crown, roles and the friendship state', async () => {
    const { open } = await mount();
    open('ana');
    const c = card('Ana');
    expect((c.querySelector('.pc-banner') as HTMLElement).style.background).toBe('rgba(51, 102, 255, 0.2)');
    expect(within(c).getByRole('img', { name: 'Dono' })).toBeTruthy();
    expect(within(c).getByText('Cargos')).toBeTruthy();
    expect(within(c).getByText('Moderação').className).toBe('role-chip');
    expect(within(c).getByText('Offline')).toBeTruthy();
    expect(within(c).getByRole('button', { name: 'Adicionar amigo' })).toBeTruthy();
  });

  it('the own card: "(você)", the volume, no message and no friendship button; invisible reads Offline', async () => {
    const { open } = await mount({ prefs: { 'vorna.status': 'invisible' } });
    open('me');
    const c = card('Eu');
    expect(within(c).getByText('(você)')).toBeTruthy();
    expect(within(c).getByText('Offline')).toBeTruthy();
    expect(within(c).getByRole('slider', { name: 'Volume de Eu' })).toBeTruthy();
    expect(within(c).queryByRole('button', { name: /Mensagem|Adicionar amigo/ })).toBeNull();
  });

  it('a user known only through a conversation: no roles, no crown, the plain banner', async () => {
    const { open } = await mount({ dms: [makeDm({ other: makeUser({ id: 'caio', name: 'Caio' }) })] });
    open('caio');
    const c = card('Caio');
    expect(within(c).queryByText('Cargos')).toBeNull();
    expect(within(c).queryByRole('img', { name: 'Dono' })).toBeNull();
    expect((c.querySelector('.pc-banner') as HTMLElement).style.background).toBe('');
  });

  it('shows nothing for a user it cannot find', async () => {
    const { open } = await mount();
    open('ghost');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['none', makeFriendLists(), 'Adicionar amigo', 'sendFriendRequest', { userId: 'bia' }],
    [
      'outgoing',
      makeFriendLists({
        outgoing: [makeFriendEntry({ id: 'l1', user: makeUser({ id: 'bia', name: 'Bia' }) })],
      }),
      'Pedido enviado · cancelar',
      'removeFriend',
      'l1',
    ],
    [
      'incoming (accept)',
      makeFriendLists({
        incoming: [makeFriendEntry({ id: 'l2', user: makeUser({ id: 'bia', name: 'Bia' }) })],
      }),
      'Aceitar amizade',
      'acceptFriend',
      'l2',
    ],
    [
      'incoming (decline)',
      makeFriendLists({
        incoming: [makeFriendEntry({ id: 'l2', user: makeUser({ id: 'bia', name: 'Bia' }) })],
      }),
      'Recusar',
      'removeFriend',
      'l2',
    ],
  ] as const)('friend state %s: "%s" calls %s', async (_state, friends, button, call, arg) => {
    const answer = vi.fn(async () => makeFriendLists());
    const { open, user } = await mount({ friends, api: { [call]: answer } });
    open('bia');
    await user.click(within(card('Bia')).getByRole('button', { name: button }));
    expect(answer).toHaveBeenCalledWith(arg);
  });

  it('a friend shows only the mark', async () => {
    const friends = makeFriendLists({
      friends: [makeFriendEntry({ user: makeUser({ id: 'bia', name: 'Bia' }) })],
    });
    const { open } = await mount({ friends });
    open('bia');
    const c = card('Bia');
    expect(c.querySelector('.pc-friends')?.textContent).toBe('Amigos');
    expect(
      within(c)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Mensagem']);
  });
});

describe('ProfilePopover actions', () => {
  it('"Mensagem" opens the conversation and closes; a failure stays under the button', async () => {
    const openDm = vi
      .fn()
      .mockRejectedValueOnce(new Error('Conversa indisponível.'))
      .mockResolvedValueOnce(makeDm({ id: 'd-bia', other: makeUser({ id: 'bia', name: 'Bia' }) }));
    const { h, open, user } = await mount({ api: { openDm } });
    open('bia');
    await user.click(within(card('Bia')).getByRole('button', { name: 'Mensagem' }));
    expect(await within(card('Bia')).findByText('Conversa indisponível.')).toBeTruthy();
    await user.click(within(card('Bia')).getByRole('button', { name: 'Mensagem' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(h.store.getSnapshot()).toMatchObject({
      homeOpen: true,
      homeTab: 'dms',
      activeDmId: 'd-bia',
      profileTarget: null,
    });
  });

  it('the volume starts from the remembered value, reaches the engine, and restarts for another person', async () => {
    const { h, open, calls } = await mount();
    h.store.actions.setUserVolume('bia', 1.5);
    open('bia');
    const slider = within(card('Bia')).getByRole('slider', { name: 'Volume de Bia' }) as HTMLInputElement;
    expect(slider.value).toBe('150');
    expect(within(card('Bia')).getByText('150%').className).toContain('loud');
    fireEvent.change(slider, { target: { value: '35' } });
    expect(calls.setUserVolume).toHaveBeenCalledWith('bia', 0.35);
    expect(within(card('Bia')).getByText('35%').className).not.toContain('loud');
    open('ana');
    expect((within(card('Ana')).getByRole('slider') as HTMLInputElement).value).toBe('100');
    open('bia');
    expect((within(card('Bia')).getByRole('slider') as HTMLInputElement).value).toBe('35');
  });

  it('closes on Escape and on a press outside, not on a press inside', async () => {
    const { h, open, user } = await mount();
    open('ana');
    await user.click(within(card('Ana')).getByText('Ana'));
    expect(h.store.getSnapshot().profileTarget).not.toBeNull();
    await user.keyboard('{Escape}');
    expect(h.store.getSnapshot().profileTarget).toBeNull();
    open('ana');
    await user.click(screen.getByTestId('outside'));
    expect(h.store.getSnapshot().profileTarget).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['in the same room: watches without joining again', 'room-1', 0],
    ['elsewhere: joins first, then watches', undefined, 1],
  ])('"Assistir" %s', async (_name, connected, joins) => {
    const voice = [makeVoiceState({ userId: 'bia', roomId: 'room-1', sharing: true })];
    const { h, open, calls, user } = await mount({ voice, joinedRoom: connected });
    open('bia');
    expect(within(card('Bia')).getByText('Transmitindo em', { exact: false }).textContent).toBe(
      'Transmitindo em Resenha · Clube',
    );
    await user.click(within(card('Bia')).getByRole('button', { name: 'Assistir' }));
    await vi.waitFor(() => expect(calls.watchStream).toHaveBeenCalledWith('bia', true));
    expect(calls.joinRoom).toHaveBeenCalledTimes(joins);
    expect(h.store.getSnapshot().profileTarget).toBeNull();
  });

  it('"Entrar" joins the room of someone who is only talking; no button once in that room', async () => {
    const voice = [makeVoiceState({ userId: 'ana', roomId: 'room-1' })];
    const { open, calls, user } = await mount({ voice });
    open('ana');
    expect(within(card('Ana')).getByText('Em voz em', { exact: false })).toBeTruthy();
    await user.click(within(card('Ana')).getByRole('button', { name: 'Entrar' }));
    expect(calls.joinRoom).toHaveBeenCalledWith('room-1');
    expect(screen.queryByRole('dialog')).toBeNull();
    cleanup();
    const inRoom = await mount({ voice, joinedRoom: 'room-1' });
    inRoom.open('ana');
    expect(within(card('Ana')).queryByRole('button', { name: 'Entrar' })).toBeNull();
  });
});
