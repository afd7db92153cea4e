// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { makeMessage, makeUser } from '../../model/fixtures';
import { MESSAGE_CONTENT_MAX } from '../../model';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { SessionProvider } from '../session';
import { ChatView } from './ChatView';

afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });

function setup(messages = [makeMessage({ id: 'm1', channelId: 'c1', authorName: 'Ana', content: 'oi' })]) {
  const store = makeFakeView({ user: me, messages: { c1: messages } });
  const view = renderWithView(<ChatView channelId="c1" target={{ kind: 'channel', name: 'geral' }} />, store);
  const input = screen.getByRole('textbox', { name: 'Mensagem para #geral' });
  return { store, view, input, user: userEvent.setup() };
}

describe('ChatView', () => {
  it('asks for the history and shows the introduction; "Diga um oi." only while empty', () => {
    const { store } = setup([]);
    expect(store.spies.ensureHistory).toHaveBeenCalledWith('c1');
    expect(screen.getByText('Este é o começo de #geral.')).toBeTruthy();
    expect(screen.getByText('Diga um oi.')).toBeTruthy();
    act(() => store.set({ messages: { c1: [makeMessage({ channelId: 'c1' })] } }));
    expect(screen.queryByText('Diga um oi.')).toBeNull();
  });

  it('sends the text, clears the composer, and dims pending messages', async () => {
    const { store, input, user } = setup();
    await user.type(input, '  olá  {Enter}');
    expect(store.spies.sendMessage).toHaveBeenCalledWith('c1', '  olá  ');
    expect((input as HTMLInputElement).value).toBe('');
    act(() =>
      store.set({
        messages: {
          c1: [
            ...store.data.messages.c1!,
            { ...makeMessage({ id: 'n1', channelId: 'c1', content: 'olá' }), pending: true },
          ],
        },
      }),
    );
    expect(screen.getByText('olá').closest('.msg')?.className).toContain('pending');
  });

  it('stops the composer at the longest message the backend accepts', async () => {
    const { store, input, user } = setup();
    await user.click(input);
    await user.paste('é'.repeat(MESSAGE_CONTENT_MAX + 5));
    await user.keyboard('{Enter}');
    expect(store.spies.sendMessage).toHaveBeenCalledWith('c1', 'é'.repeat(MESSAGE_CONTENT_MAX));
  });

  it('keeps the text and shows the failure line when nothing was sent; typing hides it', async () => {
    const { store, input, user } = setup();
    store.spies.sendMessage.mockReturnValue(false);
    await user.type(input, 'oi{Enter}');
    expect(screen.getByRole('alert').textContent).toBe(
      'Sem conexão — a mensagem não foi enviada. Tente de novo.',
    );
    expect((input as HTMLInputElement).value).toBe('oi');
    await user.type(input, '!');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the send button disabled and Enter inert for a text of spaces', async () => {
    const { store, input, user } = setup();
    await user.type(input, '    {Enter}');
    expect(store.spies.sendMessage).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Enviar mensagem' })).toHaveProperty('disabled', true);
  });

  it('shows "reconectando…" while the gateway is not connected and asks for the history again', () => {
    const { store } = setup();
    expect(screen.queryByText('reconectando…')).toBeNull();
    act(() => store.set({ gatewayStatus: 'connecting' }));
    expect(screen.getByText('reconectando…')).toBeTruthy();
    act(() => store.set({ gatewayStatus: 'connected' }));
    expect(store.spies.ensureHistory).toHaveBeenCalledTimes(3);
  });

  it('empties the composer when the channel changes', async () => {
    const { store, view, input, user } = setup();
    await user.type(input, 'rascunho');
    view.rerender(
      <SessionProvider store={store}>
        <ChatView channelId="c2" target={{ kind: 'channel', name: 'outro' }} />
      </SessionProvider>,
    );
    expect((screen.getByRole('textbox', { name: 'Mensagem para #outro' }) as HTMLInputElement).value).toBe(
      '',
    );
  });
  it("opens the author's profile at the pointer, or under the control when pressed from the keyboard", async () => {
    const store = makeFakeView({
      user: me,
      messages: { c1: [makeMessage({ channelId: 'c1', authorId: 'ana', authorName: 'Ana' })] },
    });
    renderWithView(<ChatView channelId="c1" target={{ kind: 'channel', name: 'geral' }} />, store);
    const avatar = screen.getByRole('button', { name: 'Perfil de Ana' });
    fireEvent.click(avatar, { clientX: 30, clientY: 200, detail: 1 });
    expect(store.spies.openProfile).toHaveBeenLastCalledWith('ana', 30, 200);
    avatar.getBoundingClientRect = () => DOMRect.fromRect({ x: 24, y: 100, width: 40, height: 40 });
    avatar.focus();
    await userEvent.keyboard('{Enter}');
    expect(store.spies.openProfile).toHaveBeenLastCalledWith('ana', 24, 140);
  });
});
