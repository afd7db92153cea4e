// What the server settings pages show and enable, decided from the user's
// authority in the server. The backend enforces the same rights; these rules
// only keep the interface from offering what it would refuse.
import {
  assignableRoles,
  canActOn,
  computeAuthority,
  hasPermission,
  Permission,
  isRoleEditable,
  type Authority,
  type Member,
  type Message,
  type Role,
  type RoleInput,
  type RolePatch,
  type Server,
} from '../../model';
import type { SettingsSection } from '../settings/SettingsFrame';

export type ServerSectionId = 'overview' | 'roles' | 'members' | 'bans' | 'leave';

/** What every page of the dialog is given: the server as the store has it and the user's standing in it. */
export interface PageProps {
  server: Server;
  auth: Authority | null;
  myId: string;
}

/** The colours a role may take, in the order the editor offers them. */
export const ROLE_COLORS = [
  '#c6d370',
  '#e0766f',
  '#7fb3d5',
  '#b58fd9',
  '#f0b072',
  '#6fcf97',
  '#e28ab0',
  '#d9c36f',
  '#5fb0a8',
  '#9aa5b1',
] as const;

export const SERVER_NAME_MAX = 60;
export const ROLE_NAME_MAX = 32;
export const ICON_SIZE = 128;
export const COPIED_MS = 1200;
export const NEW_ROLE: RoleInput = { name: 'novo cargo', color: null, permissions: 0, hoist: false };

/** The sections the user sees: bans only with the right to ban, leaving for all but the owner. */
export function serverSections(auth: Authority | null): SettingsSection<ServerSectionId>[] {
  const list: SettingsSection<ServerSectionId>[] = [
    { id: 'overview', label: 'Visão geral' },
    { id: 'roles', label: 'Cargos' },
    { id: 'members', label: 'Membros' },
  ];
  if (hasPermission(auth, Permission.KICK_BAN)) list.push({ id: 'bans', label: 'Banidos' });
  if (!auth?.isOwner)
    list.push({ id: 'leave', label: 'Sair do servidor', danger: true, separatorBefore: true });
  return list;
}

/** The editable copy of a role. */
export interface RoleEdit {
  name: string;
  color: string | null;
  hoist: boolean;
  permissions: number;
}

export function editOf(role: Role): RoleEdit {
  return { name: role.name, color: role.color, hoist: role.hoist, permissions: role.permissions };
}

/** Unsaved changes; the name is compared as typed, spaces included. */
export function isDirty(edit: RoleEdit, role: Role): boolean {
  return (
    edit.name !== role.name ||
    edit.color !== role.color ||
    edit.hoist !== role.hoist ||
    edit.permissions !== role.permissions
  );
}

/** What a save sends: an emptied name keeps the role's current one. */
export function patchOf(edit: RoleEdit, role: Role): RolePatch {
  const name = edit.name.trim();
  return { name: name || role.name, color: edit.color, hoist: edit.hoist, permissions: edit.permissions };
}

export function toggleBit(perms: number, bit: number): number {
  return perms & bit ? perms & ~bit : perms | bit;
}

/**
 * One permission row of the role editor. With ADMIN in the edit every other
 * bit reads as granted and is locked. A bit is handed out or taken away only
 * by someone who holds it himself (the backend refuses the rest), so ADMIN
 * only by an administrator.
 */
export function permissionRow(
  perms: number,
  bit: number,
  editable: boolean,
  auth: Authority | null,
): { ticked: boolean; disabled: boolean } {
  const implied = bit !== Permission.ADMIN && (perms & Permission.ADMIN) !== 0;
  return {
    ticked: implied || (perms & bit) !== 0,
    disabled: !editable || implied || !hasPermission(auth, bit),
  };
}

/**
 * Whether the role at `index` of the hierarchy may move. Up needs the role
 * above to be editable too (nobody lifts a role past one he cannot touch).
 */
export function moveState(
  roles: readonly Role[],
  index: number,
  auth: Authority | null,
): { up: boolean; down: boolean } {
  const above = roles[index - 1];
  return { up: !!above && isRoleEditable(auth, above), down: index < roles.length - 1 };
}

/**
 * The role to select after a redraw: a role that just appeared (a fresh
 * creation), else the current one while it exists, else the first.
 */
export function nextSelection(
  roles: readonly Role[],
  selectedId: string | null,
  previousIds: ReadonlySet<string> | null,
): string | null {
  if (previousIds) {
    const fresh = roles.find((r) => !previousIds.has(r.id));
    if (fresh) return fresh.id;
  }
  if (selectedId !== null && roles.some((r) => r.id === selectedId)) return selectedId;
  return roles[0]?.id ?? null;
}

/** How many members hold each role. */
export function holderCounts(server: Pick<Server, 'members'>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of server.members) for (const id of m.roleIds) counts.set(id, (counts.get(id) ?? 0) + 1);
  return counts;
}

const collator = new Intl.Collator('pt-BR');

/** The members matching the search, owner first, then by name. */
export function visibleMembers(server: Pick<Server, 'ownerId' | 'members'>, search: string): Member[] {
  const q = search.trim().toLowerCase();
  return server.members
    .filter((m) => m.name.toLowerCase().includes(q))
    .sort((a, b) => {
      if (a.id === server.ownerId) return -1;
      if (b.id === server.ownerId) return 1;
      return collator.compare(a.name, b.name);
    });
}

export function memberCountText(n: number): string {
  return `${n} ${n === 1 ? 'membro' : 'membros'}.`;
}

/**
 * What the user may do to one member: the roles he may tick (roles go to
 * members below him, or to himself within the roles below him) and whether
 * he may kick or ban.
 */
export function memberControls(
  server: Server,
  auth: Authority | null,
  myId: string,
  member: Pick<Member, 'id'>,
): { roles: Role[]; moderate: boolean } {
  const self = member.id === myId;
  const outranks = !self && canActOn(auth, computeAuthority(server, member.id));
  return {
    roles: self || outranks ? assignableRoles(server, auth) : [],
    moderate: outranks && hasPermission(auth, Permission.KICK_BAN),
  };
}

/** Someone the page can offer to ban although he is no longer a member. */
export interface Departed {
  id: string;
  name: string;
  image: string | null;
}

/**
 * The authors of this server's loaded messages who are no longer members and
 * not banned yet, newest message first: the people a manager most likely
 * wants to keep out after they left.
 */
export function departedAuthors(
  server: Pick<Server, 'ownerId' | 'members' | 'textChannels'>,
  messagesOf: (channelId: string) => readonly Message[] | undefined,
  bannedIds: ReadonlySet<string>,
): Departed[] {
  const members = new Set(server.members.map((m) => m.id));
  const latest = new Map<string, { at: number; who: Departed }>();
  for (const channel of server.textChannels) {
    for (const m of messagesOf(channel.id) ?? []) {
      if (members.has(m.authorId) || m.authorId === server.ownerId || bannedIds.has(m.authorId)) continue;
      const seen = latest.get(m.authorId);
      if (seen && seen.at >= m.createdAt) continue;
      latest.set(m.authorId, {
        at: m.createdAt,
        who: { id: m.authorId, name: m.authorName, image: m.authorImage ?? null },
      });
    }
  }
  return [...latest.values()].sort((a, b) => b.at - a.at).map((e) => e.who);
}
