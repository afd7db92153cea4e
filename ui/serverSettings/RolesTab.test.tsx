// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ApiError } from '../../net/api';
import { makeRole } from '../../model/fixtures';
import { openAs, replaceServer, type Person } from './testSupport';

afterEach(cleanup);

const READ_ONLY = 'Esse cargo está no seu nível ou acima — só leitura.';

function openRoles(who: Person) {
  const r = openAs(who);
  fireEvent.click(screen.getByRole('button', { name: 'Cargos' }));
  return r;
}
const roleRows = () =>
  within(screen.getByRole('list', { name: 'Cargos' }))
    .getAllByRole('button')
    .map((b) => b.querySelector('.ss-role-name')!.textContent);
const select = (name: string) =>
  fireEvent.click(
    within(screen.getByRole('list', { name: 'Cargos' }))
      .getAllByRole('button')
      .find((b) => b.querySelector('.ss-role-name')!.textContent === name)!,
  );
const nameField = () => screen.getByLabelText('Nome do cargo') as HTMLInputElement;
const box = (label: string) =>
  screen.getByRole('checkbox', { name: new RegExp(`^${label}`) }) as HTMLInputElement;

describe('"Cargos": which roles each person may edit', () => {
  it.each<[Person, string[]]>([
    ['owner', ['Admin', 'Gerente', 'Coadmin', 'Cor']],
    ['admin', ['Gerente', 'Coadmin', 'Cor']],
    ['manager', ['Coadmin', 'Cor']],
    ['member', []],
  ])('%s edits %j; the rest is read-only with no button row', (who, editable) => {
    openRoles(who);
    expect(roleRows()).toEqual(['Admin', 'Gerente', 'Coadmin', 'Cor']);
    for (const name of ['Admin', 'Gerente', 'Coadmin', 'Cor']) {
      select(name);
      const canEdit = editable.includes(name);
      expect([name, nameField().disabled]).toEqual([name, !canEdit]);
      expect(screen.queryByText(READ_ONLY) === null).toBe(canEdit);
      expect(screen.queryByRole('button', { name: 'Salvar alterações' }) !== null).toBe(canEdit);
      expect(screen.getByRole('radio', { name: 'Sem cor' }).hasAttribute('disabled')).toBe(!canEdit);
    }
    expect(screen.queryByRole('button', { name: 'Novo cargo' }) !== null).toBe(who !== 'member');
  });

  it.each<[Person, string, { up: boolean; down: boolean }]>([
    ['owner', 'Admin', { up: false, down: true }],
    ['owner', 'Cor', { up: true, down: false }],
    // The role above Coadmin is the manager's own: it cannot be passed.
    ['manager', 'Coadmin', { up: false, down: true }],
    ['manager', 'Cor', { up: true, down: false }],
    ['admin', 'Gerente', { up: false, down: true }],
  ])('%s on %s: arrows %j', (who, role, arrows) => {
    openRoles(who);
    select(role);
    const up = screen.getByRole('button', { name: 'Subir na hierarquia' }) as HTMLButtonElement;
    const down = screen.getByRole('button', { name: 'Descer na hierarquia' }) as HTMLButtonElement;
    expect({ up: !up.disabled, down: !down.disabled }).toEqual(arrows);
  });

  it('ADMIN in the edit locks every other bit as granted; unticking it restores them; only bits one holds may change', () => {
    openRoles('owner');
    select('Gerente');
    expect([box('Gerenciar cargos').checked, box('Gerenciar canais').checked]).toEqual([true, false]);
    fireEvent.click(box('Administrador'));
    expect(
      ['Gerenciar servidor', 'Gerenciar cargos', 'Gerenciar canais', 'Moderar voz', 'Expulsar e banir'].map(
        (l) => [box(l).checked, box(l).disabled],
      ),
    ).toEqual(Array(5).fill([true, true]));
    fireEvent.click(box('Administrador'));
    expect([box('Gerenciar cargos').checked, box('Gerenciar canais').checked]).toEqual([true, false]);
    cleanup();
    openRoles('manager');
    select('Cor');
    // He holds "Gerenciar cargos" and "Expulsar e banir" only: the other bits are not his to change.
    expect(
      ['Administrador', 'Gerenciar servidor', 'Gerenciar cargos', 'Moderar voz', 'Expulsar e banir'].map(
        (l) => box(l).disabled,
      ),
    ).toEqual([true, true, false, true, false]);
  });
});

describe('"Cargos": changes go through the backend', () => {
  it('follows the order the answer to a move brings', async () => {
    const { store } = openRoles('owner');
    select('Coadmin');
    fireEvent.click(screen.getByRole('button', { name: 'Subir na hierarquia' }));
    expect(store.spies.moveRole).toHaveBeenCalledWith('coadmin', 'up');
    expect(roleRows()).toEqual(['Admin', 'Gerente', 'Coadmin', 'Cor']);
    act(() =>
      replaceServer(store, (s) => ({
        ...s,
        roles: s.roles.map((r) =>
          r.id === 'coadmin' ? { ...r, position: 1 } : r.id === 'gerente' ? { ...r, position: 2 } : r,
        ),
      })),
    );
    expect(roleRows()).toEqual(['Admin', 'Coadmin', 'Gerente', 'Cor']);
    // Still selected, now second from the top with the owner above nothing he cannot touch.
    expect(nameField().value).toBe('Coadmin');
  });

  it('keeps unsaved edits across a gateway update of another role and of the server; a change of this role replaces them', () => {
    const { store } = openRoles('owner');
    select('Cor');
    fireEvent.change(nameField(), { target: { value: 'Corzinha' } });
    fireEvent.click(screen.getByRole('radio', { name: '#e0766f' }));
    act(() =>
      replaceServer(store, (s) => ({
        ...s,
        name: 'Clube novo',
        roles: [
          // A record from the wire: every role is a new object, this one unchanged.
          ...s.roles.map((r) => (r.id === 'gerente' ? { ...r, name: 'Gerência' } : { ...r })),
          makeRole({ id: 'novo', serverId: 's1', name: 'Alheio', position: 4 }),
        ],
      })),
    );
    expect(roleRows()).toEqual(['Admin', 'Gerência', 'Coadmin', 'Cor', 'Alheio']);
    expect(nameField().value).toBe('Corzinha');
    expect(screen.getByRole('radio', { name: '#e0766f' }).getAttribute('aria-checked')).toBe('true');
    act(() =>
      replaceServer(store, (s) => ({
        ...s,
        roles: s.roles.map((r) => (r.id === 'cor' ? { ...r, name: 'Cor nova' } : r)),
      })),
    );
    expect(nameField().value).toBe('Cor nova');
  });

  it('saves the trimmed name, or the old one when emptied; a refusal shows its text and the role as it is', async () => {
    const { store } = openRoles('owner');
    select('Cor');
    const save = () => screen.getByRole('button', { name: 'Salvar alterações' }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    fireEvent.change(nameField(), { target: { value: '  ' } });
    fireEvent.click(box('Exibir separado'));
    await act(async () => fireEvent.click(save()));
    expect(store.spies.updateRole).toHaveBeenLastCalledWith('cor', {
      name: 'Cor',
      color: '#c6d370',
      hoist: false,
      permissions: 0,
    });
    store.spies.updateRole.mockRejectedValueOnce(new ApiError(403, 'no_right', 'Sem permissão.'));
    fireEvent.change(nameField(), { target: { value: ' Nova ' } });
    await act(async () => fireEvent.click(save()));
    expect(store.spies.updateRole).toHaveBeenLastCalledWith('cor', expect.objectContaining({ name: 'Nova' }));
    expect(screen.getByText('Sem permissão.')).toBeTruthy();
    expect(nameField().value).toBe('Cor');
  });

  it('selects the created role at once; another person’s new role does not take the selection', async () => {
    const { store } = openRoles('owner');
    select('Gerente');
    act(() =>
      replaceServer(store, (s) => ({
        ...s,
        roles: [...s.roles, makeRole({ id: 'deles', serverId: 's1', name: 'Deles', position: 4 })],
      })),
    );
    expect(nameField().value).toBe('Gerente');
    store.spies.createRole.mockImplementationOnce(async () => {
      replaceServer(store, (s) => ({
        ...s,
        roles: [...s.roles, makeRole({ id: 'meu', serverId: 's1', name: 'novo cargo', position: 5 })],
      }));
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Novo cargo' })));
    expect(store.spies.createRole).toHaveBeenCalledWith('s1', {
      name: 'novo cargo',
      color: null,
      permissions: 0,
      hoist: false,
    });
    expect(nameField().value).toBe('novo cargo');
  });

  it('deletes only after the second press; "Cancelar" sends nothing; a refusal shows its text', async () => {
    const { store } = openRoles('owner');
    select('Cor');
    fireEvent.click(screen.getByRole('button', { name: 'Excluir cargo' }));
    expect(screen.getByText('Excluir “Cor”?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    fireEvent.click(screen.getByRole('button', { name: 'Excluir cargo' }));
    store.spies.deleteRole.mockRejectedValueOnce(new ApiError(404, 'not_found', 'Cargo não encontrado.'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Excluir' })));
    expect(store.spies.deleteRole).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Cargo não encontrado.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Excluir cargo' })).toBeTruthy();
  });
});
