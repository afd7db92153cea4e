import { hoistedRole, rolesByPosition } from '../../model/permissions';
import type { Member, Server } from '../../model/records';

export interface MemberGroup {
  key: string;
  title: string;
  color: string | null;
  offline: boolean;
  members: Member[];
}

const collator = new Intl.Collator('pt-BR');

export function groupMembers(
  server: Pick<Server, 'members' | 'roles'>,
  isOnline: (userId: string) => boolean,
): MemberGroup[] {
  const sorted = [...server.members].sort((a, b) => collator.compare(a.name, b.name));
  const byRole = new Map<string, Member[]>();
  const online: Member[] = [];
  const offline: Member[] = [];
  for (const m of sorted) {
    if (!isOnline(m.id)) {
      offline.push(m);
      continue;
    }
    const role = hoistedRole(server, m);
    if (!role) {
      online.push(m);
      continue;
    }
    const list = byRole.get(role.id);
    if (list) list.push(m);
    else byRole.set(role.id, [m]);
  }
  const groups: MemberGroup[] = [];
  for (const role of rolesByPosition(server)) {
    const members = role.hoist ? byRole.get(role.id) : undefined;
    if (members && members.length > 0) {
      groups.push({ key: `role:${role.id}`, title: role.name, color: role.color, offline: false, members });
    }
  }
  if (online.length > 0 || groups.length === 0) {
    groups.push({ key: 'online', title: 'Online', color: null, offline: false, members: online });
  }
  if (offline.length > 0) {
    groups.push({ key: 'offline', title: 'Offline', color: null, offline: true, members: offline });
  }
  return groups;
}

/** The member's new role list after ticking or unticking one role. */
export function toggleRole(roleIds: readonly string[], roleId: string): string[] {
  return roleIds.includes(roleId) ? roleIds.filter((id) => id !== roleId) : [...roleIds, roleId];
}
