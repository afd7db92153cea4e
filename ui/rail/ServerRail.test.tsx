// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Permission } from '../../model';
import { makeMember, makeRole, makeServer, makeUser } from '../../model/fixtures';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { ServerRail } from './ServerRail';

afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });
const manager = makeRole({ id: 'mgr', position: 0, permissions: Permission.MANAGE_SERVER });
const servers = ['A', 'B', 'C'].map((id) =>
  makeServer({
    id,
    name: `Servidor ${id}`,
    ownerId: 'owner',
    roles: [manager],
    members: [makeMember({ id: 'me', roleIds: id === 'A' ? ['mgr'] : [] })],
  }),
);

function setup(patch = {}) {
  const store = makeFakeView({ user: me, serverList: servers, activeServerId: 'A', ...patch });
  renderWithView(<ServerRail />, store);
  return store;
}
const entry = (name: string) => screen.getByRole('button', { name }).closest('.rail-entry')!;

describe('ServerRail', () => {
  it('reorders by dropping one server on another', () => {
    const store = setup();
    fireEvent.dragStart(entry('Servidor A'), { dataTransfer: { setData: () => undefined } });
    fireEvent.dragOver(entry('Servidor C'), { dataTransfer: {} });
    expect(entry('Servidor C').className).toContain('drop-target');
    fireEvent.drop(entry('Servidor C'), { dataTransfer: {} });
    expect(store.spies.reorderServers).toHaveBeenCalledWith(['B', 'A', 'C']);
    expect(entry('Servidor C').className).not.toContain('drop-target');
  });

  it('calls nothing for a drop on itself', () => {
    const store = setup();
    fireEvent.dragStart(entry('Servidor B'), { dataTransfer: { setData: () => undefined } });
    fireEvent.drop(entry('Servidor B'), { dataTransfer: {} });
    expect(store.spies.reorderServers).not.toHaveBeenCalled();
  });

  it.each([
    [
      'with MANAGE_SERVER',
      'Servidor A',
      ['Copiar convite', 'Configurações do servidor', 'Trocar ícone do servidor'],
    ],
    ['without it', 'Servidor B', ['Copiar convite', 'Configurações do servidor']],
  ])('server menu %s', (_what, name, labels) => {
    setup();
    fireEvent.contextMenu(screen.getByRole('button', { name }), { clientX: 20, clientY: 20 });
    const items = within(screen.getByRole('menu')).getAllByRole('menuitem');
    const server = servers.find((s) => s.name === name)!;
    expect(items.map((i) => i.textContent)).toEqual([
      `Copiar convite${server.inviteCode}`,
      ...labels.slice(1),
    ]);
  });

  it('shows the home badge capped at "99+" and none at zero', () => {
    setup({ dmUnreadTotal: 100 });
    expect(screen.getByText('99+')).toBeTruthy();
    cleanup();
    setup({ dmUnreadTotal: 0 });
    expect(document.querySelector('.rail-unread')).toBeNull();
  });

  it('marks the active server, and the home button instead while home is open', () => {
    setup();
    expect(screen.getByRole('button', { name: 'Servidor A' }).className).toContain('active');
    cleanup();
    setup({ homeOpen: true });
    expect(screen.getByRole('button', { name: 'Servidor A' }).className).not.toContain('active');
    expect(screen.getByRole('button', { name: 'Início' }).className).toContain('active');
  });

  it.each([
    ['live', true, 'Alguém transmitindo'],
    ['voice', false, 'Gente na sala de voz'],
  ])('a press on the %s badge acts on its server like a press on the circle', (_mark, sharing, title) => {
    const roomId = servers[1]!.voiceRooms[0]!.id;
    const person = { id: 'u1', name: 'Ana', muted: false, sharing };
    const store = setup({ participants: { [roomId]: [person] } });
    const badge = screen.getByTitle(title);
    fireEvent.click(badge);
    expect(store.spies.selectServer).toHaveBeenCalledWith('B');
    const shown = fireEvent.contextMenu(badge, { clientX: 30, clientY: 40 });
    expect(shown).toBe(false);
    expect(within(screen.getByRole('menu')).getAllByRole('menuitem')[0]!.textContent).toContain(
      servers[1]!.inviteCode,
    );
  });
});
