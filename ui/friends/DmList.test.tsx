// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { makeDm, makeFriendEntry, makeFriendLists, makeMessage, makeUser } from '../../model/fixtures';
import { signedIn } from '../../state/testSupport';
import { SessionProvider } from '../session';
import { DmList } from './DmList';

afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });
const ana = makeUser({ id: 'ana', name: 'Ana' });
const bia = makeUser({ id: 'bia', name: 'Bia' });
const caio = makeUser({ id: 'caio', name: 'Caio' });

async function mount(boot: Parameters<typeof signedIn>[0]) {
  const h = await signedIn({ user: me, ...boot }, { me });
  h.store.actions.openHome();
  render(
    <SessionProvider store={h.store}>
      <DmList />
    </SessionProvider>,
  );
  return h;
}

const rowNames = () =>
  screen
    .getAllByRole('button')
    .filter((b) => b.classList.contains('dm-row'))
    .map((b) => b.querySelector('.dm-row-name')?.textContent);

const rowOf = (name: string) => screen.getByText(name, { selector: '.dm-row-name' }).closest('button')!;

describe('DmList', () => {
  it('moves a conversation to the top with its unread badge when a new message arrives', async () => {
    const h = await mount({
      dms: [
        makeDm({ id: 'd-ana', other: ana, updatedAt: 300 }),
        makeDm({ id: 'd-bia', other: bia, updatedAt: 200 }),
        makeDm({ id: 'd-caio', other: caio, updatedAt: 100 }),
      ],
    });
    expect(rowNames()).toEqual(['Ana', 'Bia', 'Caio']);
    const last = makeMessage({ channelId: 'd-caio', authorId: 'caio', content: 'chegou' });
    act(() =>
      h.gateway.emit('dmChannel', {
        channel: makeDm({ id: 'd-caio', other: caio, updatedAt: 400, unread: 2, lastMessage: last }),
      }),
    );
    expect(rowNames()).toEqual(['Caio', 'Ana', 'Bia']);
    const row = rowOf('Caio');
    expect(row.classList.contains('unread')).toBe(true);
    expect(within(row).getByText('2').className).toContain('count-badge');
    expect(within(row).getByText('chegou')).toBeTruthy();
  });

  it.each([
    ['150 unread as 99+', { unread: 150 }, '99+'],
    [
      'the own last message after "Você: "',
      { lastMessage: makeMessage({ authorId: 'me', content: 'oi' }) },
      'Você: oi',
    ],
    ['no message yet', { lastMessage: null }, 'Sem mensagens ainda'],
  ])('shows %s', async (_name, patch, text) => {
    await mount({ dms: [makeDm({ id: 'd1', other: ana, ...patch })] });
    expect(within(rowOf('Ana')).getByText(text)).toBeTruthy();
  });

  it('counts every incoming request on the friends entry, without a cap, and opens the friends page', async () => {
    const incoming = Array.from({ length: 150 }, () => makeFriendEntry());
    const h = await mount({ friends: makeFriendLists({ incoming, outgoing: [makeFriendEntry()] }) });
    const entry = screen.getByRole('button', { name: /Amigos/ });
    expect(within(entry).getByText('150')).toBeTruthy();
    await userEvent.click(entry);
    expect(h.store.getSnapshot().homeTab).toBe('friends');
    expect(entry.classList.contains('selected')).toBe(true);
  });

  it('opening a conversation selects it and clears its badge', async () => {
    const h = await mount({ dms: [makeDm({ id: 'd1', other: ana, unread: 3 })] });
    await userEvent.click(rowOf('Ana'));
    expect(h.store.getSnapshot().activeDmId).toBe('d1');
    expect(rowOf('Ana').classList.contains('selected')).toBe(true);
    expect(within(rowOf('Ana')).queryByText('3')).toBeNull();
    expect(h.gateway.sentOf('channel:read')).toEqual([{ t: 'channel:read', d: { channelId: 'd1' } }]);
  });

  it('a right-click on a conversation opens the member menu for the other person', async () => {
    await mount({ dms: [makeDm({ id: 'd1', other: ana })] });
    fireEvent.contextMenu(rowOf('Ana'), { clientX: 40, clientY: 60 });
    const menu = screen.getByRole('menu', { name: 'Ana' });
    expect(within(menu).getByRole('slider', { name: 'Volume de Ana' })).toBeTruthy();
  });

  it('without conversations says how to start one', async () => {
    await mount({ dms: [] });
    expect(
      screen.getByText(
        'Clique em alguém na lista de membros e escolha “Mensagem” para começar uma conversa.',
      ),
    ).toBeTruthy();
  });
});
