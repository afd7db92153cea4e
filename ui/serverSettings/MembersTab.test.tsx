// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { openAs, PEOPLE, type Person } from './testSupport';

afterEach(cleanup);

function openMembers(who: Person) {
  const r = openAs(who, { online: new Set(['adm']) });
  fireEvent.click(screen.getByRole('button', { name: 'Membros' }));
  return r;
}
const list = () => screen.getByRole('list', { name: 'Membros' });
const names = () => [...list().querySelectorAll('.ss-member-name')].map((e) => e.textContent);
/** The role names offered as ticks when the person's row is opened; null when the row does not open. */
function ticksFor(name: string): string[] | null {
  const row = within(list()).queryByRole('button', { name });
  if (!row) return null;
  fireEvent.click(row);
  const ticks = screen.queryAllByRole('checkbox').map((b) => b.textContent ?? '');
  fireEvent.click(row);
  return ticks;
}

describe('"Membros"', () => {
  it('lists owner first then by name, with count, chips, colour, crown and "(você)"; the search ignores case', () => {
    openMembers('admin');
    expect(screen.getByText('4 membros.')).toBeTruthy();
    expect(names()).toEqual(['Dona', 'Adm', 'Ger', 'zeca']);
    const ger = within(list()).getByText('Ger');
    expect(ger.style.color).toBe('rgb(127, 179, 213)');
    expect(within(list()).getAllByText('sem cargo')).toHaveLength(2);
    expect(screen.getByRole('img', { name: 'Dono' })).toBeTruthy();
    expect(screen.getByText('(você)')).toBeTruthy();
    expect(screen.getAllByRole('img', { name: 'online' })).toHaveLength(1);
    fireEvent.change(screen.getByPlaceholderText('Buscar membro…'), { target: { value: '  ZE ' } });
    expect(names()).toEqual(['zeca']);
    fireEvent.change(screen.getByPlaceholderText('Buscar membro…'), { target: { value: 'd' } });
    expect(names()).toEqual(['Dona', 'Adm']);
  });

  // Roles go to members below the user, or to himself within the roles below him.
  it.each<[Person, Record<string, string[] | null>]>([
    [
      'owner',
      {
        Dona: ['Admin', 'Gerente', 'Coadmin', 'Cor'],
        Adm: ['Admin', 'Gerente', 'Coadmin', 'Cor'],
        zeca: ['Admin', 'Gerente', 'Coadmin', 'Cor'],
      },
    ],
    ['admin', { Dona: null, Adm: ['Gerente', 'Coadmin', 'Cor'], Ger: ['Gerente', 'Coadmin', 'Cor'] }],
    ['manager', { Dona: null, Adm: null, Ger: ['Cor'], zeca: ['Cor'] }],
    ['member', { Dona: null, Adm: null, Ger: null, zeca: null }],
  ])('%s is offered role ticks %j', (who, expected) => {
    openMembers(who);
    for (const [name, ticks] of Object.entries(expected))
      expect([name, ticksFor(name)]).toEqual([name, ticks]);
  });

  it('ticks send the member’s roles with the role added or removed', () => {
    const { store } = openMembers('owner');
    fireEvent.click(within(list()).getByRole('button', { name: 'Ger' }));
    fireEvent.click(screen.getByRole('checkbox', { name: /Cor/ }));
    expect(store.spies.setMemberRoles).toHaveBeenLastCalledWith('s1', PEOPLE.manager.id, ['gerente', 'cor']);
    fireEvent.click(screen.getByRole('checkbox', { name: /Gerente/ }));
    expect(store.spies.setMemberRoles).toHaveBeenLastCalledWith('s1', PEOPLE.manager.id, []);
  });

  it('asks before kicking or banning; "Cancelar" sends nothing; nobody is offered moderation of equals or above', () => {
    const { store } = openMembers('manager');
    fireEvent.click(within(list()).getByRole('button', { name: 'zeca' }));
    fireEvent.click(screen.getByRole('button', { name: 'Expulsar' }));
    expect(screen.getByText('Expulsar zeca?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(store.spies.moderate).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Banir' }));
    expect(screen.getByText('Banir zeca?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Confirmar' }));
    expect(store.spies.moderate).toHaveBeenCalledWith('s1', 'zeca', 'ban', null);
    expect(screen.queryByText('Banir zeca?')).toBeNull();
    // His own row offers roles but no moderation.
    fireEvent.click(within(list()).getByRole('button', { name: 'Ger' }));
    expect(screen.queryByRole('button', { name: 'Expulsar' })).toBeNull();
  });
});
