import { describe, expect, it } from 'vitest';
import {
  ALL_PERMISSIONS,
  PERMISSION_INFO,
  Permission,
  assignableRoles,
  canActOn,
  computeAuthority,
  hasPermission,
  hoistedRole,
  isRoleEditable,
  memberColor,
  permissionAllows,
  rolesByPosition,
  rolesOfMember,
  type Authority,
} from './permissions';
import { makeMember, makeRole, makeServer } from './fixtures';

const { MANAGE_CHANNELS, MANAGE_ROLES, MODERATE, KICK_BAN, MANAGE_SERVER, ADMIN } = Permission;

const OWNER: Authority = { isOwner: true, perms: ALL_PERMISSIONS, rank: -1 };
const at = (rank: number, perms = 0): Authority => ({ isOwner: false, perms, rank });

// A server with a small hierarchy. Roles are listed out of position order on
// purpose: the rules must sort, not trust the list.
function hierarchy() {
  const roles = [
    makeRole({ id: 'helper', position: 3, permissions: MANAGE_CHANNELS, color: '#00ff00', hoist: true }),
    makeRole({ id: 'admin', position: 0, permissions: ADMIN, color: null }),
    makeRole({ id: 'mod', position: 1, permissions: MODERATE | KICK_BAN, color: '#FF0000' }),
    makeRole({ id: 'manager', position: 2, permissions: MANAGE_ROLES, color: null, hoist: true }),
  ];
  const members = [
    makeMember({ id: 'owner' }),
    makeMember({ id: 'both', roleIds: ['helper', 'mod'] }),
    makeMember({ id: 'manager', roleIds: ['manager'] }),
    makeMember({ id: 'plain' }),
    makeMember({ id: 'ghost', roleIds: ['deleted-role'] }),
    makeMember({ id: 'boss', roleIds: ['admin'] }),
  ];
  return makeServer({ ownerId: 'owner', roles, members });
}

describe('constants', () => {
  it('has the six bits and their union', () => {
    expect(Permission).toEqual({
      MANAGE_CHANNELS: 1,
      MANAGE_ROLES: 2,
      MODERATE: 4,
      KICK_BAN: 8,
      MANAGE_SERVER: 16,
      ADMIN: 32,
    });
    expect(ALL_PERMISSIONS).toBe(Object.values(Permission).reduce((a, b) => a | b, 0));
  });

  it('lists the editor entries in order with their exact texts', () => {
    expect(PERMISSION_INFO.map((p) => [p.bit, p.label, p.hint])).toEqual([
      [ADMIN, 'Administrador', 'Todas as permissões.'],
      [MANAGE_SERVER, 'Gerenciar servidor', 'Nome, ícone e convites.'],
      [MANAGE_ROLES, 'Gerenciar cargos', 'Criar cargos e atribuir a membros abaixo.'],
      [MANAGE_CHANNELS, 'Gerenciar canais', 'Criar, mover e organizar canais e categorias.'],
      [MODERATE, 'Moderar voz', 'Mover, mutar e desconectar das salas.'],
      [KICK_BAN, 'Expulsar e banir', 'Remover membros do servidor.'],
    ]);
  });
});

describe('computeAuthority', () => {
  it.each([
    ['owner', 'owner', OWNER],
    ['roles at positions 3 and 1', 'both', at(1, MANAGE_CHANNELS | MODERATE | KICK_BAN)],
    ['no roles', 'plain', at(Infinity, 0)],
    ['only unknown role ids', 'ghost', at(Infinity, 0)],
    ['stranger', 'nobody', null],
  ])('%s', (_, userId, expected) => {
    expect(computeAuthority(hierarchy(), userId)).toEqual(expected);
  });

  it('gives the owner full authority even when he is missing from members', () => {
    const server = makeServer({ ownerId: 'owner', members: [makeMember({ id: 'x' })] });
    expect(computeAuthority(server, 'owner')).toEqual(OWNER);
  });

  it('gives the owner full authority even when he holds a low role', () => {
    const server = hierarchy();
    server.members[0] = makeMember({ id: 'owner', roleIds: ['helper'] });
    expect(computeAuthority(server, 'owner')).toEqual(OWNER);
  });
});

describe('hasPermission', () => {
  const everyBit = Object.values(Permission);

  it.each(everyBit)('owner and ADMIN holder pass bit %i; a stranger never does', (bit) => {
    expect(hasPermission(OWNER, bit)).toBe(true);
    expect(hasPermission(computeAuthority(hierarchy(), 'boss'), bit)).toBe(true);
    expect(hasPermission(null, bit)).toBe(false);
    expect(hasPermission(undefined, bit)).toBe(false);
  });

  it.each([
    [MODERATE, true],
    [KICK_BAN, true],
    [MANAGE_CHANNELS, true],
    [MANAGE_ROLES, false],
    [MANAGE_SERVER, false],
    [ADMIN, false],
  ])('member with helper and mod roles, bit %i: %s', (bit, expected) => {
    expect(hasPermission(computeAuthority(hierarchy(), 'both'), bit)).toBe(expected);
  });

  it('permissionAllows treats ADMIN as every bit', () => {
    expect(permissionAllows(ADMIN, MANAGE_SERVER)).toBe(true);
    expect(permissionAllows(MODERATE, MANAGE_SERVER)).toBe(false);
    expect(permissionAllows(MODERATE | MANAGE_SERVER, MANAGE_SERVER)).toBe(true);
    expect(permissionAllows(0, MODERATE)).toBe(false);
  });
});

describe('canActOn', () => {
  const moderator = at(2, MODERATE);
  it.each([
    ['moderator on rank 3', moderator, at(3), true],
    ['moderator on a member without roles', moderator, at(Infinity), true],
    ['moderator on equal rank', moderator, at(2), false],
    ['moderator on a higher rank', moderator, at(1), false],
    ['moderator on the owner', moderator, OWNER, false],
    ['owner on anyone', OWNER, at(0), true],
    ['owner on a member without roles', OWNER, at(Infinity), true],
    ['owner on himself', OWNER, OWNER, false],
    ['two members without roles', at(Infinity), at(Infinity), false],
    ['stranger as actor', null, at(3), false],
    ['stranger as target', moderator, null, false],
  ])('%s: %s', (_, actor, target, expected) => {
    expect(canActOn(actor, target)).toBe(expected);
  });
});

describe('role ordering, colour and grouping', () => {
  it('sorts a new list by position and leaves the server untouched', () => {
    const server = hierarchy();
    const before = server.roles.map((r) => r.id);
    expect(rolesByPosition(server).map((r) => r.id)).toEqual(['admin', 'mod', 'manager', 'helper']);
    expect(server.roles.map((r) => r.id)).toEqual(before);
  });

  it('keeps the list order for equal positions', () => {
    const roles = [
      makeRole({ id: 'b', position: 1 }),
      makeRole({ id: 'a', position: 1 }),
      makeRole({ id: 'c', position: 0 }),
    ];
    expect(rolesByPosition({ roles }).map((r) => r.id)).toEqual(['c', 'b', 'a']);
  });

  it('lists a member’s roles highest first, ignoring unknown ids', () => {
    const server = hierarchy();
    const member = makeMember({ roleIds: ['helper', 'nope', 'mod'] });
    expect(rolesOfMember(server, member).map((r) => r.id)).toEqual(['mod', 'helper']);
  });

  it.each([
    ['highest coloured role', ['helper', 'mod'], '#FF0000'],
    ['skips a higher role without colour', ['manager', 'helper'], '#00ff00'],
    ['no coloured role', ['manager'], null],
    ['no roles', [], null],
  ])('memberColor: %s', (_, roleIds, expected) => {
    expect(memberColor(hierarchy(), makeMember({ roleIds }))).toBe(expected);
  });

  it.each([
    ['highest hoisted role', ['helper', 'manager'], 'manager'],
    ['skips roles that are not hoisted', ['mod', 'helper'], 'helper'],
    ['no hoisted role', ['mod'], null],
  ])('hoistedRole: %s', (_, roleIds, expected) => {
    expect(hoistedRole(hierarchy(), makeMember({ roleIds }))?.id ?? null).toBe(expected);
  });
});

describe('assignableRoles and isRoleEditable', () => {
  const ids = (roles: { id: string }[]) => roles.map((r) => r.id);

  it.each([
    ['owner: every role', OWNER, ['admin', 'mod', 'manager', 'helper']],
    ['ADMIN holder at 0: roles below him', at(0, ADMIN), ['mod', 'manager', 'helper']],
    ['role manager at 2: roles strictly below', at(2, MANAGE_ROLES), ['helper']],
    ['role manager at 0: the rest below him', at(0, MANAGE_ROLES), ['mod', 'manager', 'helper']],
    ['without MANAGE_ROLES: nothing', at(0, MODERATE | KICK_BAN), []],
    ['stranger: nothing', null, []],
  ])('%s', (_, actor, expected) => {
    expect(ids(assignableRoles(hierarchy(), actor))).toEqual(expected);
  });

  it('an actor with MANAGE_ROLES but no ADMIN is never offered a role containing ADMIN', () => {
    const server = makeServer({
      roles: [
        makeRole({ id: 'top', position: 0, permissions: MANAGE_ROLES }),
        makeRole({ id: 'low-admin', position: 5, permissions: ADMIN | MODERATE }),
        makeRole({ id: 'low', position: 6, permissions: MODERATE }),
      ],
    });
    expect(ids(assignableRoles(server, at(0, MANAGE_ROLES)))).toEqual(['low']);
  });

  it.each([
    ['owner, any role', OWNER, 0, true],
    ['manager, role below', at(2, MANAGE_ROLES), 3, true],
    ['manager, own rank', at(2, MANAGE_ROLES), 2, false],
    ['manager, role above', at(2, MANAGE_ROLES), 1, false],
    ['ADMIN holder, role below', at(1, ADMIN), 4, true],
    ['moderator without MANAGE_ROLES', at(0, MODERATE), 5, false],
    ['member without roles', at(Infinity, 0), 5, false],
    ['stranger', null, 5, false],
  ])('isRoleEditable: %s -> %s', (_, actor, position, expected) => {
    expect(isRoleEditable(actor, makeRole({ position }))).toBe(expected);
  });
});
