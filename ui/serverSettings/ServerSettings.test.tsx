// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeMessage, makeUser } from '../../model/fixtures';
import { ApiError } from '../../net/api';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { ServerSettingsLauncher } from './ServerSettingsLauncher';
import { makeWorldServer, openAs, replaceServer, type Person } from './testSupport';

// The canvas conversion needs a real browser; a file named "ruim" fails it here.
vi.mock('../rail/encodeSquareWebp', () => ({
  encodeSquareWebp: vi.fn(async (file: File, n: number) => {
    if (file.name === 'ruim.png') throw new Error('conversão');
    return new Blob([`webp ${n}`], { type: 'image/webp' });
  }),
}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const sections = () => [...document.querySelectorAll('.sf-section')].map((b) => b.textContent);
const go = (label: string) => fireEvent.click(screen.getByRole('button', { name: label }));

describe('server settings dialog', () => {
  it.each<[Person, string[]]>([
    ['owner', ['Visão geral', 'Cargos', 'Membros', 'Banidos']],
    ['admin', ['Visão geral', 'Cargos', 'Membros', 'Banidos', 'Sair do servidor']],
    ['manager', ['Visão geral', 'Cargos', 'Membros', 'Banidos', 'Sair do servidor']],
    ['member', ['Visão geral', 'Cargos', 'Membros', 'Sair do servidor']],
  ])('%s sees the sections %j under the server name', (who, expected) => {
    openAs(who);
    expect(sections()).toEqual(expected);
    expect(screen.getByRole('dialog', { name: 'Clube' })).toBeTruthy();
  });

  it('is loaded and shown by the layout’s launcher once a server’s settings are asked for', async () => {
    const store = makeFakeView({ user: makeUser({ id: 'dona' }), serverList: [makeWorldServer()] });
    renderWithView(<ServerSettingsLauncher />, store);
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => store.set({ serverSettingsId: 's1' }));
    expect(await screen.findByRole('dialog', { name: 'Clube' })).toBeTruthy();
    act(() => store.set({ serverSettingsId: null }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes with Escape, and by itself when the server leaves the store', () => {
    const { store } = openAs('member');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(store.spies.openServerSettings).toHaveBeenLastCalledWith(null);
    store.spies.openServerSettings.mockClear();
    act(() => store.set({ serverList: [] }));
    expect(store.spies.openServerSettings).toHaveBeenCalledWith(null);
  });

  it('falls back to the overview when the page’s right is lost while it is open', () => {
    const { store } = openAs('manager');
    go('Banidos');
    expect(screen.getByRole('heading', { name: 'Banidos' })).toBeTruthy();
    act(() =>
      replaceServer(store, (s) => ({
        ...s,
        members: s.members.map((m) => (m.id === 'ger' ? { ...m, roleIds: [] } : m)),
      })),
    );
    expect(screen.getByRole('heading', { name: 'Visão geral' })).toBeTruthy();
  });
});

describe('"Visão geral"', () => {
  it('a member without the right sees the name disabled, no "Salvar" or "Gerar novo", an icon that does not respond; "Copiar" works', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    openAs('member');
    expect((screen.getByLabelText('Nome do servidor') as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Salvar' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Gerar novo/ })).toBeNull();
    expect((screen.getByRole('button', { name: 'Ícone de Clube' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('invite-code').textContent).toBe('abc123');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Copiar/ })));
    expect(writeText).toHaveBeenCalledWith('abc123');
    expect(screen.getByRole('button', { name: /Copiado/ })).toBeTruthy();
  });

  it('renames with the trimmed text; a refusal shows its text and the name as the backend has it', async () => {
    const { store } = openAs('owner');
    const field = screen.getByLabelText('Nome do servidor') as HTMLInputElement;
    const save = () => screen.getByRole('button', { name: 'Salvar' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: ' Clube ' } });
    expect(save().disabled).toBe(true);
    fireEvent.change(field, { target: { value: ' Clube Novo ' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    expect(store.spies.renameServer).toHaveBeenLastCalledWith('s1', 'Clube Novo');
    store.spies.renameServer.mockRejectedValueOnce(new ApiError(403, 'no_right', 'Sem permissão.'));
    fireEvent.change(field, { target: { value: 'Outro' } });
    await act(async () => fireEvent.click(save()));
    expect(screen.getByText('Sem permissão.')).toBeTruthy();
    expect(field.value).toBe('Clube');
    // The name given by an answer or by someone else replaces the field.
    act(() => replaceServer(store, (s) => ({ ...s, name: 'Clube Dois' })));
    expect(field.value).toBe('Clube Dois');
  });

  it('uploads a 128 px icon; a bad image shows the icon text; "Gerar novo" asks at once', async () => {
    const { store } = openAs('owner');
    const pick = (name: string) => {
      const input = screen.getByTestId('settings-icon-picker') as HTMLInputElement;
      Object.defineProperty(input, 'files', { configurable: true, value: [new File(['x'], name)] });
      fireEvent.change(input);
    };
    pick('icone.png');
    await waitFor(() => expect(store.spies.uploadServerIcon).toHaveBeenCalledTimes(1));
    expect(await (store.spies.uploadServerIcon.mock.calls[0]![1] as Blob).text()).toBe('webp 128');
    pick('ruim.png');
    expect(await screen.findByText('Não deu para trocar o ícone.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Gerar novo/ }));
    expect(store.spies.regenerateInvite).toHaveBeenCalledWith('s1');
  });
});

describe('"Banidos"', () => {
  const ban = { user: makeUser({ id: 'ex', name: 'Ex Membro' }), createdAt: Date.UTC(2026, 2, 5, 12) };

  it('a failed load shows the error and keeps "Carregando…"', async () => {
    const { store } = openAs('owner');
    store.spies.loadBans.mockRejectedValueOnce(
      new ApiError(0, 'network', 'Servidor fora do ar. Tente de novo.'),
    );
    go('Banidos');
    expect(await screen.findByText('Servidor fora do ar. Tente de novo.')).toBeTruthy();
    expect(screen.getByText('Carregando…')).toBeTruthy();
  });

  it('lists bans with their date; "Desbanir" removes the row; an empty list says so', async () => {
    const { store } = openAs('owner');
    store.spies.loadBans.mockResolvedValueOnce([ban]);
    go('Banidos');
    expect(await screen.findByText('Ex Membro')).toBeTruthy();
    expect(screen.getByText('banido em 05/03/2026')).toBeTruthy();
    await act(async () => go('Desbanir'));
    expect(store.spies.unban).toHaveBeenCalledWith('s1', 'ex');
    expect(screen.getByText('Ninguém banido.')).toBeTruthy();
  });

  it('offers the authors of this server’s messages who left, not members nor the banned, newest first', async () => {
    const said = (id: string, authorId: string, authorName: string, createdAt: number) =>
      makeMessage({ id, channelId: 'geral', authorId, authorName, createdAt });
    const { store } = openAs('owner', {
      messages: {
        geral: [
          said('m1', 'velho', 'Velho', 1),
          said('m2', 'zeca', 'zeca', 2),
          said('m3', 'ex', 'Ex Membro', 3),
          said('m4', 'novo', 'Novo', 4),
          said('m5', 'velho', 'Velho', 5),
        ],
      },
    });
    store.spies.loadBans.mockResolvedValueOnce([ban]).mockResolvedValueOnce([ban]);
    go('Banidos');
    const departed = await screen.findByRole('list', { name: 'Saíram do servidor' });
    expect([...departed.querySelectorAll('.ss-member-name')].map((e) => e.textContent)).toEqual([
      'Velho',
      'Novo',
    ]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Banir Novo' })));
    expect(store.spies.moderate).toHaveBeenCalledWith('s1', 'novo', 'ban', null);
    expect(store.spies.loadBans).toHaveBeenCalledTimes(2);
  });

  it('bans a departed user by id and reloads; a refusal shows its text', async () => {
    const { store } = openAs('owner');
    store.spies.loadBans.mockResolvedValueOnce([]).mockResolvedValueOnce([ban]);
    go('Banidos');
    await screen.findByText('Ninguém banido.');
    fireEvent.change(screen.getByPlaceholderText('ID do usuário'), { target: { value: ' ex ' } });
    await act(async () => go('Banir'));
    expect(store.spies.moderate).toHaveBeenCalledWith('s1', 'ex', 'ban', null);
    expect(await screen.findByText('Ex Membro')).toBeTruthy();
    store.spies.moderate.mockRejectedValueOnce(
      new ApiError(404, 'user_not_found', 'Usuário não encontrado.'),
    );
    fireEvent.change(screen.getByPlaceholderText('ID do usuário'), { target: { value: 'ninguem' } });
    await act(async () => go('Banir'));
    expect(screen.getByText('Usuário não encontrado.')).toBeTruthy();
    expect((screen.getByPlaceholderText('ID do usuário') as HTMLInputElement).value).toBe('ninguem');
  });
});

describe('"Sair do servidor"', () => {
  it('leaves with one press; a refusal shows its text and the button again', async () => {
    const { store } = openAs('member');
    go('Sair do servidor');
    store.spies.leaveServer.mockRejectedValueOnce(new ApiError(500, 'internal', ''));
    await act(async () => go('Sair de Clube'));
    expect(store.spies.leaveServer).toHaveBeenCalledWith('s1');
    expect(screen.getByText('Não deu certo.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sair de Clube' })).toBeTruthy();
  });
});
