import { describe, expect, it } from 'vitest';
import { makeMember, makeRole, makeServer } from '../../model/fixtures';
import { groupMembers, toggleRole } from './grouping';

const mod = makeRole({ id: 'mod', name: 'Moderação', position: 2, hoist: true, color: '#aa0000' });
const admin = makeRole({ id: 'adm', name: 'Admins', position: 1, hoist: true, color: '#00aa00' });
const plain = makeRole({ id: 'vip', name: 'VIP', position: 0, hoist: false, color: '#0000aa' });

function server(members: ReturnType<typeof makeMember>[]) {
  return makeServer({ ownerId: 'owner', roles: [mod, admin, plain], members });
}
const summary = (groups: ReturnType<typeof groupMembers>) =>
  groups.map((g) => [g.title, g.members.map((m) => m.name)]);

describe('groupMembers', () => {
  it('puts a member with two hoisted roles under the higher one and sorts names in Portuguese order', () => {
    const s = server([
      makeMember({ id: 'u1', name: 'Érica', roleIds: ['mod', 'adm'] }),
      makeMember({ id: 'u2', name: 'eduardo', roleIds: ['mod'] }),
      makeMember({ id: 'u3', name: 'Zeca', roleIds: ['vip'] }),
      makeMember({ id: 'u4', name: 'Ana', roleIds: [] }),
    ]);
    const groups = groupMembers(s, () => true);
    expect(summary(groups)).toEqual([
      ['Admins', ['Érica']],
      ['Moderação', ['eduardo']],
      ['Online', ['Ana', 'Zeca']],
    ]);
    expect(groups[0]!.color).toBe('#00aa00');
    expect(groups[2]!.color).toBeNull();
  });

  it('lists offline members under "Offline" whatever their roles', () => {
    const s = server([
      makeMember({ id: 'me', name: 'Eu', roleIds: ['mod'] }),
      makeMember({ id: 'u2', name: 'Bia', roleIds: ['adm'] }),
      makeMember({ id: 'u3', name: 'Caio' }),
    ]);
    const groups = groupMembers(s, (id) => id === 'me');
    expect(summary(groups)).toEqual([
      ['Moderação', ['Eu']],
      ['Offline', ['Bia', 'Caio']],
    ]);
    expect(groups[1]!.offline).toBe(true);
  });

  it('always shows "Online" when no role group was emitted', () => {
    const s = server([
      makeMember({ id: 'me', name: 'Eu' }),
      makeMember({ id: 'u2', name: 'Bia' }),
      makeMember({ id: 'u3', name: 'Caio' }),
    ]);
    const groups = groupMembers(s, (id) => id === 'me');
    expect(groups.map((g) => `${g.title} — ${g.members.length}`)).toEqual(['Online — 1', 'Offline — 2']);
    expect(summary(groupMembers(makeServer({ members: [] }), () => true))).toEqual([['Online', []]]);
  });
});

describe('toggleRole', () => {
  it.each([
    [['a', 'b'], 'b', ['a']],
    [['a'], 'c', ['a', 'c']],
    [[], 'a', ['a']],
  ])('%j toggling %s gives %j', (ids, role, expected) => {
    expect(toggleRole(ids, role)).toEqual(expected);
  });
});
