// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Quest } from '../../model';
import { makeMember, makeQuest, makeServer, makeUser } from '../../model/fixtures';
import { signedIn } from '../../state/testSupport';
import { FakePlatform } from '../platform/fake';
import { setPlatform } from '../platform/platform';
import { SessionProvider } from '../session';
import { MissionsPanel } from './MissionsPanel';

const me = makeUser({ id: 'me', name: 'Eu' });
const server = makeServer({
  id: 's1',
  members: [makeMember({ id: 'me', name: 'Eu' }), makeMember({ id: 'ana', name: 'Ana' })],
});
const quest = (id: string, title: string, done = false, doneBy: string | null = null) =>
  makeQuest({ id, serverId: 's1', title, done, doneBy });

async function mount(quests: Quest[], opts: { desktop?: boolean; keybinds?: string } = {}) {
  const platform = new FakePlatform({ isDesktop: opts.desktop ?? true });
  setPlatform(platform);
  const h = await signedIn(
    { servers: [server] },
    {
      me,
      api: { fetchQuests: async () => ({ quests }) },
      prefs: opts.keybinds ? { 'vorna.keybinds': opts.keybinds } : {},
    },
  );
  h.gateway.emit('status', 'connected');
  const user = userEvent.setup();
  render(
    <SessionProvider store={h.store}>
      <MissionsPanel server={server} />
    </SessionProvider>,
  );
  await act(async () => undefined);
  return { h, user, platform };
}

/** The list as the server would answer after a change. */
const answer = (quests: Quest[]) => Promise.resolve({ quests });

afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

describe('MissionsPanel', () => {
  it.each([
    [[quest('a', 'Um'), quest('b', 'Dois', true), quest('c', 'Três', true)], '1 aberta · 2 concluídas'],
    [[], '0 abertas · 0 concluídas'],
  ])('shows the counts of %# with their words', async (list, counts) => {
    await mount(list);
    expect(screen.getByText(counts)).toBeTruthy();
    expect(screen.queryByText('Nenhuma missão ainda') !== null).toBe(list.length === 0);
  });

  it('lists open missions first, then the done ones under their section, with who ticked them', async () => {
    await mount([
      quest('a', 'Extrair', true, 'ana'),
      quest('b', 'Achar o relógio'),
      quest('c', 'Vender', true),
    ]);
    const rows = screen
      .getAllByRole('listitem')
      .map((li) => within(li).getAllByRole('button')[1]!.textContent);
    expect(rows).toEqual(['Achar o relógio', 'Extrair', 'Vender']);
    expect(screen.getByText('Concluídas')).toBeTruthy();
    expect(screen.getByText('por Ana')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Reabrir' })).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: 'Concluir' })).toHaveLength(1);
  });

  it('hides and shows done missions; clearing them removes the toggle', async () => {
    const { h, user } = await mount([quest('a', 'Um'), quest('b', 'Dois', true)]);
    await user.click(screen.getByRole('button', { name: 'Esconder concluídas' }));
    expect(screen.queryByText('Dois')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Mostrar concluídas' }));
    h.api.clearDoneQuests.mockImplementation(() => answer([quest('a', 'Um')]));
    await user.click(screen.getByRole('button', { name: /limpar concluídas/ }));
    expect(h.api.clearDoneQuests).toHaveBeenCalledWith('s1');
    expect(screen.queryByText('Dois')).toBeNull();
    expect(screen.queryByRole('button', { name: /concluídas/ })).toBeNull();
  });

  it('adds a trimmed title, empties the field, and keeps the text when the add fails', async () => {
    const { h, user } = await mount([]);
    const field = screen.getByPlaceholderText(
      'Nova missão (ex.: Prapor — Background Check: achar o relógio na Customs)',
    );
    const add = screen.getByRole('button', { name: 'Adicionar' }) as HTMLButtonElement;
    await user.type(field, '   ');
    expect(add.disabled).toBe(true);
    await user.keyboard('{Enter}');
    expect(h.api.addQuest).not.toHaveBeenCalled();

    h.api.addQuest.mockImplementationOnce(() => Promise.reject(new Error('fora do ar')));
    await user.type(field, 'Achar o relógio ');
    await user.keyboard('{Enter}');
    expect(h.api.addQuest).toHaveBeenCalledWith('s1', 'Achar o relógio');
    expect((field as HTMLInputElement).value).toBe('   Achar o relógio ');
    expect(add.disabled).toBe(false);

    h.api.addQuest.mockImplementationOnce(() => answer([quest('n', 'Achar o relógio')]));
    await user.click(add);
    expect((field as HTMLInputElement).value).toBe('');
    expect(screen.getByText('Achar o relógio')).toBeTruthy();
  });

  it('stops typing at 120 characters in the add field', async () => {
    const { user } = await mount([]);
    const field = screen.getByRole('textbox', { name: 'Nova missão' }) as HTMLInputElement;
    await user.click(field);
    await user.paste('x'.repeat(130));
    expect(field.value).toHaveLength(120);
  });

  it('ticks, reopens and deletes at once, ignoring failures', async () => {
    const { h, user } = await mount([quest('a', 'Um'), quest('b', 'Dois', true)]);
    h.api.patchQuest.mockImplementation(() => Promise.reject(new Error('não')));
    h.api.removeQuest.mockImplementation(() => answer([]));
    await user.click(screen.getByRole('button', { name: 'Concluir' }));
    await user.click(screen.getByRole('button', { name: 'Reabrir' }));
    expect(h.api.patchQuest.mock.calls).toEqual([
      ['a', { done: true }],
      ['b', { done: false }],
    ]);
    await user.click(within(screen.getByTestId('mission-a')).getByRole('button', { name: 'Apagar' }));
    expect(h.api.removeQuest).toHaveBeenCalledWith('a');
    expect(screen.queryByText('Um')).toBeNull();
  });

  it.each([
    ['Enter with a new title', 'Extrair na Woods', '{Control>}a{/Control}Extrair na Woods{Enter}'],
    ['Enter with spaces around', 'Extrair na Woods', '{Control>}a{/Control}  Extrair na Woods  {Enter}'],
    ['leaving the field', 'Vender tudo', '{Control>}a{/Control}Vender tudo{Tab}'],
    ['Escape', null, '{Control>}a{/Control}Outra coisa{Escape}'],
    ['Enter on the same title', null, '{Enter}'],
    ['Enter on spaces only', null, '{Control>}a{/Control}   {Enter}'],
    ['Enter on an empty field', null, '{Control>}a{/Control}{Backspace}{Enter}'],
    ['Enter on 121 characters', null, `{Control>}a{/Control}${'y'.repeat(121)}{Enter}`],
  ])('a double-click rename ended by %s sends %j', async (_name, sent, keys) => {
    const { h, user } = await mount([quest('a', 'Extrair na Customs')]);
    h.api.patchQuest.mockImplementation((id, change) =>
      answer([quest(id, 'title' in change ? change.title : 'Extrair na Customs')]),
    );
    await user.dblClick(screen.getByTitle('Duplo clique para editar'));
    const field = screen.getByRole('textbox', { name: 'Título da missão' }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('Extrair na Customs');
    await user.keyboard(keys);
    expect(screen.queryByRole('textbox', { name: 'Título da missão' })).toBeNull();
    if (sent === null) expect(h.api.patchQuest).not.toHaveBeenCalled();
    else expect(h.api.patchQuest.mock.calls).toEqual([['a', { title: sent }]]);
    expect(screen.getByText(sent ?? 'Extrair na Customs')).toBeTruthy();
  });

  it('sends nothing when the edited mission was deleted meanwhile', async () => {
    const { h, user } = await mount([quest('a', 'Um'), quest('b', 'Dois')]);
    await user.dblClick(screen.getByText('Um'));
    await user.keyboard('{Control>}a{/Control}Novo');
    act(() => h.gateway.emit('questsUpdate', { serverId: 's1', quests: [quest('b', 'Dois')] }));
    await user.keyboard('{Enter}');
    expect(h.api.patchQuest).not.toHaveBeenCalled();
  });

  it.each([
    [
      'with a bound shortcut',
      JSON.stringify({
        toggleOverlay: {
          type: 'key',
          accelerator: 'CommandOrControl+Shift+O',
          label: 'Ctrl + Shift + O',
          key: 'O',
          ctrl: true,
          alt: false,
          shift: true,
        },
      }),
      'Overlay no jogo · Ctrl + Shift + O',
      'Atalho: Ctrl + Shift + O',
    ],
    ['without one', undefined, 'Overlay no jogo', 'Configure um atalho em Configurações → Atalhos'],
  ])('the overlay button %s reads and hints its shortcut', async (_name, keybinds, text, tooltip) => {
    const { user, platform } = await mount([], { keybinds });
    const btn = screen.getByRole('button', { name: text });
    expect(btn.getAttribute('title')).toBe(tooltip);
    await user.click(btn);
    expect(platform.calls).toContainEqual({ op: 'toggleOverlay' });
    // A refused toggle is ignored.
    platform.fail('toggleOverlay');
    await user.click(btn);
  });

  it('has no overlay button outside the desktop host', async () => {
    await mount([], { desktop: false });
    expect(screen.queryByRole('button', { name: /Overlay no jogo/ })).toBeNull();
  });

  it('says "Sem conexão." while the gateway is down or the list cannot load, and loads it on reconnection', async () => {
    const platform = new FakePlatform();
    setPlatform(platform);
    const fetchQuests = vi
      .fn()
      .mockRejectedValueOnce(new Error('fora'))
      .mockResolvedValue({ quests: [quest('a', 'Um')] });
    const h = await signedIn({ servers: [server] }, { me, api: { fetchQuests } });
    h.gateway.emit('status', 'connected');
    render(
      <SessionProvider store={h.store}>
        <MissionsPanel server={server} />
      </SessionProvider>,
    );
    expect(await screen.findByText('Sem conexão.')).toBeTruthy();
    act(() => h.gateway.emit('status', 'offline'));
    expect(screen.getByText('Sem conexão.')).toBeTruthy();
    act(() => h.gateway.emit('status', 'connected'));
    expect(await screen.findByText('Um')).toBeTruthy();
    expect(screen.queryByText('Sem conexão.')).toBeNull();
  });
});
