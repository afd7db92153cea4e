import type { Member, Role, Server } from './records';

// These rules only decide what the interface offers; the backend enforces the
// same rights on its side.

export const Permission = {
  MANAGE_CHANNELS: 1,
  MANAGE_ROLES: 2,
  MODERATE: 4,
  KICK_BAN: 8,
  MANAGE_SERVER: 16,
  ADMIN: 32,
} as const;
export type PermissionName = keyof typeof Permission;
export type PermissionBit = (typeof Permission)[PermissionName];

export const ALL_PERMISSIONS = 63;

export interface PermissionInfo {
  readonly bit: PermissionBit;
  readonly label: string;
  readonly hint: string;
}

/** The role editor's list, in the order it shows them. */
export const PERMISSION_INFO: readonly PermissionInfo[] = Object.freeze(
  [
    { bit: Permission.ADMIN, label: 'Administrador', hint: 'Todas as permissões.' },
    { bit: Permission.MANAGE_SERVER, label: 'Gerenciar servidor', hint: 'Nome, ícone e convites.' },
    {
      bit: Permission.MANAGE_ROLES,
      label: 'Gerenciar cargos',
      hint: 'Criar cargos e atribuir a membros abaixo.',
    },
    {
      bit: Permission.MANAGE_CHANNELS,
      label: 'Gerenciar canais',
      hint: 'Criar, mover e organizar canais e categorias.',
    },
    { bit: Permission.MODERATE, label: 'Moderar voz', hint: 'Mover, mutar e desconectar das salas.' },
    { bit: Permission.KICK_BAN, label: 'Expulsar e banir', hint: 'Remover membros do servidor.' },
  ].map((info) => Object.freeze(info)),
);

/**
 * What one user may do in one server. A smaller rank stands higher: -1 is the
 * owner, above every role; Infinity is a member without roles, below all.
 */
export interface Authority {
  isOwner: boolean;
  perms: number;
  rank: number;
}

type MaybeAuthority = Authority | null | undefined;
type ServerRoles = Pick<Server, 'roles'>;

export function permissionAllows(perms: number, bit: number): boolean {
  return (perms & Permission.ADMIN) !== 0 || (perms & bit) !== 0;
}

export function computeAuthority(
  server: Pick<Server, 'ownerId' | 'roles' | 'members'>,
  userId: string,
): Authority | null {
  if (userId === server.ownerId) return { isOwner: true, perms: ALL_PERMISSIONS, rank: -1 };
  const member = server.members.find((m) => m.id === userId);
  if (!member) return null;
  const held = new Set(member.roleIds);
  let perms = 0;
  let rank = Infinity;
  for (const role of server.roles) {
    if (!held.has(role.id)) continue;
    perms |= role.permissions;
    if (role.position < rank) rank = role.position;
  }
  return { isOwner: false, perms, rank };
}

export function hasPermission(authority: MaybeAuthority, bit: number): boolean {
  if (!authority) return false;
  if (authority.isOwner) return true;
  return permissionAllows(authority.perms, bit);
}

/** Whether the actor may moderate the target. Nobody acts on the owner. */
export function canActOn(actor: MaybeAuthority, target: MaybeAuthority): boolean {
  if (!actor || !target) return false;
  if (target.isOwner) return false;
  if (actor.isOwner) return true;
  return actor.rank < target.rank;
}

/** A new list sorted by position, highest first; equal positions keep server order. */
export function rolesByPosition(server: ServerRoles): Role[] {
  return [...server.roles].sort((a, b) => a.position - b.position);
}

export function rolesOfMember(server: ServerRoles, member: Pick<Member, 'roleIds'>): Role[] {
  const held = new Set(member.roleIds);
  return rolesByPosition(server).filter((role) => held.has(role.id));
}

/** The colour of the member's highest coloured role, or null for the default text colour. */
export function memberColor(server: ServerRoles, member: Pick<Member, 'roleIds'>): string | null {
  return rolesOfMember(server, member).find((role) => role.color !== null)?.color ?? null;
}

/** The role under which the member list groups this member, or null. */
export function hoistedRole(server: ServerRoles, member: Pick<Member, 'roleIds'>): Role | null {
  return rolesOfMember(server, member).find((role) => role.hoist) ?? null;
}

/** Roles the actor may give to or take from members. */
export function assignableRoles(server: ServerRoles, actor: MaybeAuthority): Role[] {
  if (!actor || !hasPermission(actor, Permission.MANAGE_ROLES)) return [];
  const mayGrantAdmin = hasPermission(actor, Permission.ADMIN);
  return rolesByPosition(server).filter(
    (role) =>
      (actor.isOwner || role.position > actor.rank) &&
      ((role.permissions & Permission.ADMIN) === 0 || mayGrantAdmin),
  );
}

/** Whether the actor may change, move or delete the role. */
export function isRoleEditable(actor: MaybeAuthority, role: Pick<Role, 'position'>): boolean {
  if (!actor || !hasPermission(actor, Permission.MANAGE_ROLES)) return false;
  return actor.isOwner || role.position > actor.rank;
}
