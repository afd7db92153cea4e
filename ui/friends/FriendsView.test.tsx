// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FriendLists } from '../../model';
import { makeFriendEntry, makeFriendLists, makeReady, makeUser } from '../../model/fixtures';
import { ApiError } from '../../net/api';
import type { StoreApi } from '../../state/ports';
import { signedIn } from '../../state/testSupport';
import { SessionProvider } from '../session';
import { DmList } from './DmList';
import { FriendsView } from './FriendsView';

afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });
const entry = (id: string, name: string) =>
  makeFriendEntry({ id: `link-${id}`, user: makeUser({ id, name }) });

async function mount(friends: FriendLists, api: Partial<StoreApi> = {}) {
  const h = await signedIn({ user: me, friends }, { me, api });
  h.store.actions.openFriends();
  render(
    <SessionProvider store={h.store}>
      <DmList />
      <FriendsView />
    </SessionProvider>,
  );
  return { h, user: userEvent.setup() };
}

const tab = (name: string) => screen.getByRole('tab', { name: new RegExp(`^${name}`) });

describe('FriendsView', () => {
  it('three incoming and two outgoing requests give 3 on the tab and on the friends entry', async () => {
    const { user } = await mount(
      makeFriendLists({
        incoming: [entry('a', 'Ana'), entry('b', 'Bia'), entry('c', 'Caio')],
        outgoing: [entry('d', 'Duda'), entry('e', 'Edu')],
      }),
    );
    expect(within(tab('Pendentes')).getByText('3')).toBeTruthy();
    expect(within(screen.getByRole('button', { name: /^Amigos/ })).getByText('3')).toBeTruthy();
    await user.click(tab('Pendentes'));
    expect(screen.getByRole('region', { name: 'Recebidos — 3' })).toBeTruthy();
    const sent = screen.getByRole('region', { name: 'Enviados — 2' });
    expect(within(sent).getAllByText('Pedido enviado')).toHaveLength(2);
  });

  it('lists a friend in "dnd" as online, reading "Ocupado" with the soft danger dot', async () => {
    const { h } = await mount(makeFriendLists({ friends: [entry('ana', 'Ana'), entry('bia', 'Bia')] }));
    act(() =>
      h.gateway.emit(
        'ready',
        makeReady({ friends: h.store.getSnapshot().friends, presence: { ana: 'dnd' } }),
      ),
    );
    const online = screen.getByRole('region', { name: 'Online — 1' });
    const row = within(online).getByText('Ana').closest('.friend-row') as HTMLElement;
    expect(within(row).getByText('Ocupado')).toBeTruthy();
    expect(row.querySelector('.presence-dot')?.getAttribute('data-tone')).toBe('danger-soft');
    expect(within(online).queryByText('Bia')).toBeNull();
  });

  it("shows each list's empty text", async () => {
    const { user } = await mount(makeFriendLists());
    expect(screen.getByText('Nenhum amigo online agora.')).toBeTruthy();
    await user.click(tab('Todos'));
    expect(screen.getByText('Você ainda não adicionou ninguém.')).toBeTruthy();
    await user.click(tab('Pendentes'));
    expect(screen.getByText('Nenhum pedido recebido.')).toBeTruthy();
    expect(screen.getByText('Nenhum pedido enviado.')).toBeTruthy();
  });

  it('asks before removing, one row at a time, and removes with the link id', async () => {
    const removeFriend = vi.fn(async () => makeFriendLists({ friends: [entry('bia', 'Bia')] }));
    const { user } = await mount(makeFriendLists({ friends: [entry('ana', 'Ana'), entry('bia', 'Bia')] }), {
      removeFriend,
    });
    await user.click(tab('Todos'));
    const row = (name: string) => screen.getByText(name).closest('.friend-row') as HTMLElement;
    await user.click(within(row('Ana')).getByRole('button', { name: 'Desfazer amizade' }));
    await user.click(within(row('Bia')).getByRole('button', { name: 'Desfazer amizade' }));
    expect(screen.getAllByText('Desfazer amizade?')).toHaveLength(1);
    expect(within(row('Bia')).getByText('Desfazer amizade?')).toBeTruthy();
    await user.click(within(row('Bia')).getByRole('button', { name: 'Não' }));
    expect(screen.queryByText('Desfazer amizade?')).toBeNull();
    await user.click(within(row('Ana')).getByRole('button', { name: 'Desfazer amizade' }));
    await user.click(within(row('Ana')).getByRole('button', { name: 'Sim' }));
    expect(removeFriend).toHaveBeenCalledWith('link-ana');
    await screen.findByRole('region', { name: 'Todos os amigos — 1' });
    expect(screen.queryByText('Ana')).toBeNull();
  });

  it.each([
    ['Aceitar', 'acceptFriend', 'link-ana'],
    ['Recusar', 'removeFriend', 'link-ana'],
    ['Cancelar', 'removeFriend', 'link-bia'],
  ] as const)('"%s" calls %s with the link id', async (button, call, linkId) => {
    const answer = vi.fn(async () => makeFriendLists());
    const { h, user } = await mount(
      makeFriendLists({ incoming: [entry('ana', 'Ana')], outgoing: [entry('bia', 'Bia')] }),
      {
        [call]: answer,
      },
    );
    await user.click(tab('Pendentes'));
    await user.click(screen.getByRole('button', { name: button }));
    expect(answer).toHaveBeenCalledWith(linkId);
    await vi.waitFor(() => expect(h.store.getSnapshot().friends.incoming).toHaveLength(0));
  });

  it('the message button opens the conversation with the friend', async () => {
    const openDm = vi.fn(async () => ({
      id: 'd-ana',
      other: makeUser({ id: 'ana', name: 'Ana' }),
      lastMessage: null,
      unread: 0,
      updatedAt: 5,
    }));
    const { h, user } = await mount(makeFriendLists({ friends: [entry('ana', 'Ana')] }), { openDm });
    await user.click(tab('Todos'));
    await user.click(screen.getByRole('button', { name: 'Mensagem' }));
    expect(openDm).toHaveBeenCalledWith('ana');
    await vi.waitFor(() =>
      expect(h.store.getSnapshot()).toMatchObject({ homeTab: 'dms', activeDmId: 'd-ana' }),
    );
  });
});

describe('adding a friend by name', () => {
  async function openForm(sendFriendRequest: () => Promise<FriendLists>) {
    const spy = vi.fn(sendFriendRequest);
    const { user } = await mount(makeFriendLists(), { sendFriendRequest: spy });
    await user.click(tab('Adicionar amigo'));
    const field = screen.getByPlaceholderText('nome de usuário') as HTMLInputElement;
    return { spy, user, field, send: screen.getByRole('button', { name: 'Enviar pedido' }) };
  }

  it('sends the trimmed name, says so and empties the field', async () => {
    const { spy, user, field, send } = await openForm(async () =>
      makeFriendLists({ outgoing: [entry('ana', 'ana')] }),
    );
    expect((send as HTMLButtonElement).disabled).toBe(true);
    await user.type(field, '   ');
    expect((send as HTMLButtonElement).disabled).toBe(true);
    await user.type(field, 'ana  {Enter}');
    expect(spy).toHaveBeenCalledWith({ name: 'ana' });
    expect((await screen.findByRole('status')).textContent).toBe('Pedido enviado para ana.');
    expect(field.value).toBe('');
    // The result stays until the next send, also across a look at another tab.
    await user.click(tab('Pendentes'));
    await user.click(tab('Adicionar amigo'));
    expect(screen.getByRole('status').textContent).toBe('Pedido enviado para ana.');
  });

  it.each([
    [
      "the backend's text",
      new ApiError(404, 'user_not_found', 'Usuário não encontrado.'),
      'Usuário não encontrado.',
    ],
    ['a generic text for anything else', 'boom', 'Não deu certo.'],
  ])('on failure shows %s and keeps the name', async (_name, failure, text) => {
    const { user, field } = await openForm(() => Promise.reject(failure));
    await user.type(field, 'ninguem{Enter}');
    const status = await screen.findByRole('status');
    expect(status.textContent).toBe(text);
    expect(status.className).toContain('failed');
    expect(field.value).toBe('ninguem');
  });

  it('cannot take more than 32 characters, and shows "Enviando…" while a send runs', async () => {
    let finish: (v: FriendLists) => void = () => undefined;
    const { spy, user, field } = await openForm(() => new Promise((r) => (finish = r)));
    expect(field.maxLength).toBe(32);
    await user.type(field, 'a'.repeat(40));
    expect(field.value).toHaveLength(32);
    await user.keyboard('{Enter}');
    const busy = screen.getByRole('button', { name: 'Enviando…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await user.keyboard('{Enter}');
    expect(spy).toHaveBeenCalledTimes(1);
    await act(async () => finish(makeFriendLists()));
    expect(screen.getByRole('button', { name: 'Enviar pedido' })).toBeTruthy();
  });
});
