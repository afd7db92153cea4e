// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { makeMember, makeRole, makeServer, makeUser, makeVoiceRoom } from '../../model/fixtures';
import { Permission } from '../../model';
import { makeFakeView, renderWithView, type FakeData } from '../testing/fakeView';
import { SessionProvider } from '../session';
import { MemberMenu } from './MemberMenu';

afterEach(cleanup);

const modRole = makeRole({
  id: 'mod',
  name: 'Mod',
  position: 1,
  permissions: Permission.MODERATE | Permission.KICK_BAN,
});
const peerRole = makeRole({ id: 'peer', name: 'Par', position: 1, permissions: 0 });
const lowRole = makeRole({ id: 'low', name: 'Novato', position: 5, permissions: 0, color: '#123456' });
const rolesAdmin = makeRole({
  id: 'roles',
  name: 'Cargos',
  position: 0,
  permissions: Permission.MANAGE_ROLES,
});

function world(meRoles: string[], targetRoles: string[], rooms = 2, extra: Partial<FakeData> = {}) {
  const me = makeUser({ id: 'me', name: 'Eu' });
  const server = makeServer({
    id: 's1',
    ownerId: 'owner',
    roles: [rolesAdmin, modRole, peerRole, lowRole],
    voiceRooms: Array.from({ length: rooms }, (_, i) =>
      makeVoiceRoom({ id: `r${i + 1}`, name: `Sala ${i + 1}` }),
    ),
    members: [
      makeMember({ id: 'owner', name: 'Dona' }),
      makeMember({ id: 'me', name: 'Eu', roleIds: meRoles }),
      makeMember({ id: 't', name: 'Alvo', roleIds: targetRoles }),
    ],
  });
  return makeFakeView({ user: me, serverList: [server], activeServerId: 's1', ...extra });
}

const open = (store: ReturnType<typeof world>, userId = 't', name = 'Alvo') =>
  renderWithView(<MemberMenu x={10} y={10} userId={userId} name={name} onClose={() => undefined} />, store);
const entries = () => screen.queryAllByRole('menuitem').map((e) => e.textContent);

describe('MemberMenu', () => {
  it('shows "Você" instead of the volume slider on oneself, and no moderation', () => {
    open(world(['mod'], []), 'me', 'Eu');
    expect(screen.getByText('Você')).toBeTruthy();
    expect(screen.queryByRole('slider')).toBeNull();
    expect(entries()).toEqual([]);
  });

  it('applies the volume at once and shows values above 100 in the accent', () => {
    const store = world([], [], 2, { volumes: { t: 0.5 } });
    open(store);
    const slider = screen.getByRole('slider', { name: 'Volume de Alvo' }) as HTMLInputElement;
    expect(slider.value).toBe('50');
    fireEvent.change(slider, { target: { value: '150' } });
    expect(store.spies.setUserVolume).toHaveBeenLastCalledWith('t', 1.5);
    const value = screen.getByText('150%');
    expect(value.className).toContain('loud');
  });

  it("starts from the new target's volume when the open menu moves to someone else", () => {
    const store = world([], [], 2, { volumes: { t: 0.5, owner: 1.2 } });
    const view = open(store);
    view.rerender(
      <SessionProvider store={store}>
        <MemberMenu x={10} y={10} userId="owner" name="Dona" onClose={() => undefined} />
      </SessionProvider>,
    );
    expect((screen.getByRole('slider', { name: 'Volume de Dona' }) as HTMLInputElement).value).toBe('120');
    expect(screen.getByText('120%')).toBeTruthy();
  });

  it.each([
    ['the owner as target', ['mod'], 'owner', []],
    ['a target of equal rank', ['mod'], 't:peer', []],
    [
      'a moderator over a member in room 1',
      ['mod'],
      't',
      ['Sala 2', 'Desconectar da sala', 'Mutar no servidor', 'Expulsar do servidor', 'Banir do servidor'],
    ],
    ['a member without rights', [], 't', []],
  ])('with %s offers %j', (_what, meRoles, who, expected) => {
    const [id, role] = who.split(':') as [string, string | undefined];
    const store = world(meRoles, role ? [role] : [], 2, {
      participants: { r1: [{ id, name: 'x', muted: false, sharing: false }] },
    });
    open(store, id, 'Alvo');
    expect(entries()).toEqual(expected);
  });

  it('offers no "Mover para" with a single room and no disconnect when the target is not in voice', () => {
    open(world(['mod'], [], 1));
    expect(entries()).toEqual(['Mutar no servidor', 'Expulsar do servidor', 'Banir do servidor']);
  });

  it('toggles assignable roles, appending a new one at the end', async () => {
    const store = world(['roles'], ['peer']);
    open(store);
    const boxes = screen.getAllByRole('menuitemcheckbox');
    expect(boxes.map((b) => b.textContent?.replace('✓', ''))).toEqual(['Mod', 'Par', 'Novato']);
    await userEvent.click(screen.getByRole('menuitemcheckbox', { name: /Novato/ }));
    expect(store.spies.setMemberRoles).toHaveBeenCalledWith('s1', 't', ['peer', 'low']);
    await userEvent.click(screen.getByRole('menuitemcheckbox', { name: /Par/ }));
    expect(store.spies.setMemberRoles).toHaveBeenLastCalledWith('s1', 't', []);
  });

  it.each([
    ['a member below', 't', ['peer'], true],
    ['oneself', 'me', [], true],
    ['a member of the same rank', 't', ['roles'], false],
    ['the owner', 'owner', [], false],
  ])('offers roles to tick on %s: %s', (_label, userId, targetRoles, shown) => {
    open(world(['roles'], targetRoles as string[]), userId as string, 'Alguém');
    expect(screen.queryAllByRole('menuitemcheckbox').length > 0).toBe(shown);
  });

  it('sends moderation with the chosen room and closes at once', async () => {
    const store = world(['mod'], [], 2, {
      participants: { r1: [{ id: 't', name: 'Alvo', muted: false, sharing: false }] },
    });
    let closed = 0;
    renderWithView(<MemberMenu x={0} y={0} userId="t" name="Alvo" onClose={() => closed++} />, store);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Sala 2' }));
    expect(store.spies.moderate).toHaveBeenCalledWith('s1', 't', 'move', 'r2');
    expect(closed).toBe(1);
  });
});
