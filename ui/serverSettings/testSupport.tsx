// A server with a four-step hierarchy and one person at each level, for the
// component tests of this folder.
import { Permission, type Role, type Server } from '../../model';
import { makeMember, makeRole, makeServer, makeTextChannel, makeUser } from '../../model/fixtures';
import { makeFakeView, renderWithView, type FakeData } from '../testing/fakeView';
import { ServerSettings } from './ServerSettings';

export const ROLES: Role[] = [
  makeRole({ id: 'admin', serverId: 's1', name: 'Admin', position: 0, permissions: Permission.ADMIN }),
  makeRole({
    id: 'gerente',
    serverId: 's1',
    name: 'Gerente',
    position: 1,
    color: '#7fb3d5',
    permissions: Permission.MANAGE_ROLES | Permission.KICK_BAN,
  }),
  makeRole({ id: 'coadmin', serverId: 's1', name: 'Coadmin', position: 2, permissions: Permission.ADMIN }),
  makeRole({ id: 'cor', serverId: 's1', name: 'Cor', position: 3, color: '#c6d370', hoist: true }),
];

/** Who is who: the owner, then one member per level, the last without roles. */
export const PEOPLE = {
  owner: { id: 'dona', name: 'Dona', roleIds: [] as string[] },
  admin: { id: 'adm', name: 'Adm', roleIds: ['admin'] },
  manager: { id: 'ger', name: 'Ger', roleIds: ['gerente'] },
  member: { id: 'zeca', name: 'zeca', roleIds: [] as string[] },
};
export type Person = keyof typeof PEOPLE;

export function makeWorldServer(patch: Partial<Server> = {}): Server {
  return makeServer({
    id: 's1',
    name: 'Clube',
    ownerId: PEOPLE.owner.id,
    inviteCode: 'abc123',
    textChannels: [makeTextChannel({ id: 'geral', serverId: 's1', name: 'geral' })],
    roles: ROLES,
    members: Object.values(PEOPLE).map((p) => makeMember({ id: p.id, name: p.name, roleIds: p.roleIds })),
    ...patch,
  });
}

/** The settings of server "s1" open for one of the people. */
export function openAs(who: Person, patch: Partial<FakeData> = {}) {
  const p = PEOPLE[who];
  const store = makeFakeView({
    user: makeUser({ id: p.id, name: p.name }),
    serverList: [makeWorldServer()],
    activeServerId: 's1',
    serverSettingsId: 's1',
    ...patch,
  });
  const view = renderWithView(<ServerSettings />, store);
  return { store, view };
}

/** Replaces the server as an answer or a gateway update would. */
export function replaceServer(store: ReturnType<typeof makeFakeView>, change: (s: Server) => Server) {
  store.set({ serverList: store.data.serverList.map((s) => (s.id === 's1' ? change(s) : s)) });
}
