// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { makeMember, makeRole, makeServer, makeUser, makeVoiceRoom } from '../../model/fixtures';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { MemberList } from './MemberList';

afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });
const staff = makeRole({ id: 'staff', name: 'Equipe', position: 0, hoist: true, color: '#6fa8e0' });

// Bia is in a room of another server; Caio holds the hoisted, coloured role but is offline.
function setup() {
  const here = makeServer({
    id: 's1',
    ownerId: 'dono',
    roles: [staff],
    members: [
      makeMember({ id: 'me', name: 'Eu', roleIds: ['staff'] }),
      makeMember({ id: 'dono', name: 'Dona' }),
      makeMember({ id: 'bia', name: 'Bia' }),
      makeMember({ id: 'caio', name: 'Caio', roleIds: ['staff'] }),
    ],
  });
  const elsewhere = makeServer({ id: 's2', voiceRooms: [makeVoiceRoom({ id: 'r9', serverId: 's2' })] });
  const store = makeFakeView({
    user: me,
    serverList: [here, elsewhere],
    activeServerId: 's1',
    online: new Set(['dono', 'bia']),
    participants: {
      r9: [
        { id: 'bia', name: 'Bia', muted: false, sharing: false },
        { id: 'caio', name: 'Caio', muted: false, sharing: false },
      ],
    },
  });
  renderWithView(<MemberList />, store);
  const row = (name: string) => screen.getByText(name).closest('.member-row') as HTMLElement;
  return { store, row };
}

describe('MemberList', () => {
  it('captions the groups with their counts and colours, hoisted roles first', () => {
    setup();
    const captions = screen.getAllByRole('heading');
    expect(captions.map((h) => h.textContent)).toEqual(['Equipe — 1', 'Online — 2', 'Offline — 1']);
    expect(captions[0]!.style.color).toBe('rgb(111, 168, 224)');
    expect(captions[2]!.style.color).toBe('var(--text-3)');
  });

  it('marks the user, the owner and voice presence; dims the offline and drops their colour and speaker', () => {
    const { row } = setup();
    expect(row('Eu').querySelector('.member-name')!.textContent).toBe('Eu (você)');
    expect(screen.getByText('Eu').style.color).toBe('rgb(111, 168, 224)');
    expect(screen.getAllByRole('img', { name: 'Dono' })).toHaveLength(1);
    expect(row('Dona').querySelector('[aria-label="Dono"]')).not.toBeNull();
    expect(row('Bia').querySelector('.member-voice')).not.toBeNull();
    expect(row('Caio').className).toContain('offline');
    expect(screen.getByText('Caio').style.color).toBe('var(--text-2)');
    expect(row('Caio').querySelector('.member-voice')).toBeNull();
  });

  it('opens the profile on a press or from the keyboard, and the member menu on a right-click', async () => {
    const { store, row } = setup();
    fireEvent.click(row('Bia'), { clientX: 40, clientY: 60 });
    expect(store.spies.openProfile).toHaveBeenLastCalledWith('bia', 40, 60);
    row('Dona').focus();
    await userEvent.keyboard('{Enter}');
    expect(store.spies.openProfile).toHaveBeenLastCalledWith('dono', expect.any(Number), expect.any(Number));
    fireEvent.contextMenu(row('Bia'));
    expect(screen.getByRole('slider', { name: 'Volume de Bia' })).toBeTruthy();
  });
});
