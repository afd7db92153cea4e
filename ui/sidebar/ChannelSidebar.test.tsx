// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Permission } from '../../model';
import {
  makeCategory,
  makeMember,
  makeRole,
  makeServer,
  makeTextChannel,
  makeUser,
  makeVoiceRoom,
} from '../../model/fixtures';
import { makeFakeView, renderWithView, type FakeData } from '../testing/fakeView';
import { ChannelSidebar } from './ChannelSidebar';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });
const channels = makeRole({ id: 'ch', position: 0, permissions: Permission.MANAGE_CHANNELS });
function server(meRoles: string[]) {
  return makeServer({
    id: 's1',
    ownerId: 'owner',
    roles: [channels],
    members: [makeMember({ id: 'me', roleIds: meRoles })],
    categories: [
      makeCategory({ id: 'A', name: 'Jogos', serverId: 's1' }),
      makeCategory({ id: 'B', name: 'Papo', serverId: 's1' }),
    ],
    textChannels: [
      makeTextChannel({ id: 't1', name: 'geral', categoryId: null }),
      makeTextChannel({ id: 't2', name: 'lfg', categoryId: 'A' }),
    ],
    voiceRooms: [makeVoiceRoom({ id: 'v1', name: 'Sala', categoryId: null })],
  });
}
function setup(meRoles: string[], patch: Partial<FakeData> = {}) {
  const store = makeFakeView({
    user: me,
    serverList: [server(meRoles)],
    activeServerId: 's1',
    viewedChannelId: 't1',
    ...patch,
  });
  const view = renderWithView(<ChannelSidebar />, store);
  return { store, view };
}

describe('ChannelSidebar', () => {
  it('keeps a collapsed category collapsed across a remount', async () => {
    const { view, store } = setup([]);
    await userEvent.click(screen.getByRole('button', { name: 'Jogos' }));
    expect(screen.queryByText('lfg')).toBeNull();
    expect(localStorage.getItem('vorna.collapsed')).toBe('["A"]');
    view.unmount();
    renderWithView(<ChannelSidebar />, store);
    expect(screen.queryByText('lfg')).toBeNull();
    expect(screen.getByText('geral')).toBeTruthy();
  });

  it('offers category and channel menus only with MANAGE_CHANNELS', () => {
    setup([]);
    fireEvent.contextMenu(screen.getByText('lfg'));
    fireEvent.contextMenu(screen.getByRole('button', { name: 'Jogos' }));
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByTitle('Opções do servidor'));
    expect(
      within(screen.getByRole('menu'))
        .getAllByRole('menuitem')
        .map((i) => i.textContent),
    ).toEqual(['Copiar conviteconvite-s1', 'Configurações do servidor']);
  });

  it('moves a filed channel to the other category or out of any', async () => {
    const { store } = setup(['ch']);
    fireEvent.contextMenu(screen.getByText('lfg'));
    const items = within(screen.getByRole('menu'))
      .getAllByRole('menuitem')
      .map((i) => i.textContent);
    expect(items).toEqual(['Mover para cima', 'Mover para baixo', 'Papo', 'Sem categoria']);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Sem categoria' }));
    expect(store.spies.moveChannelToCategory).toHaveBeenCalledWith('text', 't2', null);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('creates a channel inside a category through the name dialog and reports a failure', async () => {
    const { store } = setup(['ch']);
    store.spies.createChannel.mockRejectedValueOnce(new Error('x'));
    fireEvent.contextMenu(screen.getByRole('button', { name: 'Jogos' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Criar sala de voz' }));
    const field = screen.getByPlaceholderText('ex. Sala 2');
    await userEvent.type(field, '  Duo {Enter}');
    expect(store.spies.createChannel).toHaveBeenCalledWith('s1', 'voice', 'Duo', 'A');
    expect((await screen.findByRole('alert')).textContent).toBe('Não deu certo. Tenta de novo.');
    expect((field as HTMLInputElement).value).toBe('  Duo ');
    await userEvent.click(screen.getByRole('button', { name: 'Criar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('rings speaking occupants only in the room the user is connected to, never when muted', () => {
    const people = [
      { id: 'a', name: 'Ana', muted: false, sharing: true },
      { id: 'b', name: 'Bia', muted: true, sharing: false },
    ];
    setup([], { participants: { v1: people }, speakingIds: new Set(['a', 'b']), connectedRoomId: 'v1' });
    const ring = (name: string) =>
      screen.getByText(name).closest('.sb-occupant')!.querySelector('.avatar')!.className;
    expect(ring('Ana')).toContain('speaking');
    expect(ring('Bia')).not.toContain('speaking');
    expect(screen.getByText('Live')).toBeTruthy();
    cleanup();
    setup([], { participants: { v1: people }, speakingIds: new Set(['a']), connectedRoomId: null });
    expect(ring('Ana')).not.toContain('speaking');
  });
  it.each([
    ['a viewed text channel', { viewedChannelId: 't1' }, 'geral', true, 'sb-icon on'],
    ['a text channel not viewed', { viewedChannelId: 'v1' }, 'geral', false, 'sb-icon'],
    [
      'a room the user is in',
      { viewedChannelId: 't1', connectedRoomId: 'v1' },
      'Sala',
      true,
      'sb-icon connected',
    ],
    [
      'a room viewed after leaving it',
      { viewedChannelId: 'v1', connectedRoomId: null },
      'Sala',
      true,
      'sb-icon',
    ],
  ] as const)('tones the icon of %s', (_what, patch, name, selected, icon) => {
    setup([], patch);
    const row = screen.getByText(name).closest('.sb-row')!;
    expect(row.classList.contains('selected')).toBe(selected);
    expect(row.querySelector('svg')!.getAttribute('class')).toBe(icon);
  });

  it("opens an occupant's profile from the keyboard as well as the pointer", async () => {
    const { store } = setup([], {
      participants: { v1: [{ id: 'a', name: 'Ana', muted: false, sharing: false }] },
    });
    const row = screen.getByText('Ana').closest('.sb-occupant') as HTMLElement;
    row.focus();
    await userEvent.keyboard('{Enter}');
    await userEvent.keyboard(' ');
    expect(store.spies.openProfile).toHaveBeenCalledTimes(2);
    expect(store.spies.openProfile).toHaveBeenCalledWith('a', expect.any(Number), expect.any(Number));
  });
  it('does not let a creation still running from a dismissed dialog close the next one', async () => {
    const { store } = setup(['ch']);
    let finish: () => void = () => undefined;
    store.spies.createCategory.mockReturnValueOnce(new Promise<void>((r) => (finish = r)));
    const openDialog = async (entry: string) => {
      await userEvent.click(screen.getByTitle('Opções do servidor'));
      await userEvent.click(screen.getByRole('menuitem', { name: entry }));
    };
    await openDialog('Criar categoria');
    await userEvent.type(screen.getByPlaceholderText('ex. Jogos'), 'Lenta{Enter}');
    expect(screen.getByRole('button', { name: '…' })).toHaveProperty('disabled', true);
    await userEvent.keyboard('{Escape}');
    await openDialog('Criar canal de texto');
    await userEvent.type(screen.getByPlaceholderText('ex. memes'), 'rascunho');
    await act(async () => finish());
    expect(screen.getByRole('dialog', { name: 'Criar canal de texto' })).toBeTruthy();
    expect((screen.getByPlaceholderText('ex. memes') as HTMLInputElement).value).toBe('rascunho');
  });
  it.each([
    ['the header', () => screen.getByTitle('Opções do servidor')],
    ["a category's plus button", () => screen.getByRole('button', { name: 'Adicionar canal em Jogos' })],
  ])(
    'opens the menu of %s from the keyboard under the control, not at the window corner',
    async (_what, control) => {
      setup(['ch']);
      const el = control();
      el.getBoundingClientRect = () => DOMRect.fromRect({ x: 72, y: 36, width: 240, height: 48 });
      el.focus();
      await userEvent.keyboard('{Enter}');
      const menu = screen.getByRole('menu');
      expect([menu.style.left, menu.style.top]).toEqual(['72px', '84px']);
    },
  );
});
