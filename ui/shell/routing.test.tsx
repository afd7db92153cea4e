// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { makeDm, makeServer, makeTextChannel, makeUser, makeVoiceRoom } from '../../model/fixtures';
import { makeFakeView, renderWithView, type FakeData } from '../testing/fakeView';
import { AppRoot } from './AppRoot';
import { MainContent } from './MainContent';

afterEach(cleanup);

const me = makeUser({ id: 'me', name: 'Eu' });
const server = makeServer({
  id: 's1',
  textChannels: [makeTextChannel({ id: 't1', name: 'geral', serverId: 's1' })],
  voiceRooms: [makeVoiceRoom({ id: 'v1', name: 'Sala', serverId: 's1' })],
});
const dm = makeDm({ id: 'd1', other: makeUser({ id: 'o', name: 'Olga' }) });
const base: Partial<FakeData> = { user: me, serverList: [server], activeServerId: 's1', dms: [dm] };

describe('MainContent', () => {
  it.each([
    ['a viewed text channel', { viewedChannelId: 't1' }, 'Mensagem para #geral'],
    [
      'the open conversation while home is open',
      { homeOpen: true, activeDmId: 'd1', viewedChannelId: 't1' },
      'Mensagem para Olga',
    ],
    ['home without a selected conversation', { homeOpen: true, activeDmId: null }, 'Suas conversas'],
    ['nothing viewed', { viewedChannelId: null }, 'Tudo quieto por aqui'],
    ['a channel of another server', { viewedChannelId: 'elsewhere' }, 'Tudo quieto por aqui'],
    ['no active server', { activeServerId: null, viewedChannelId: 't1' }, 'Tudo quieto por aqui'],
  ] as const)('shows %s', (_what, patch, text) => {
    renderWithView(<MainContent />, makeFakeView({ ...base, ...patch }));
    expect(
      screen.getAllByText((_c, el) => el?.getAttribute('aria-label') === text || el?.textContent === text)
        .length,
    ).toBeGreaterThan(0);
  });
});

describe('AppRoot', () => {
  it.each([
    ['restoring', { authRestoring: true }, 'Carregando…'],
    ['signed out', { user: null }, 'Voz em primeiro lugar. Sem ruído.'],
    ['signed in', {}, 'Tudo quieto por aqui'],
  ] as const)('while %s shows %j under the title bar', (_what, patch, text) => {
    renderWithView(<AppRoot />, makeFakeView({ ...base, ...patch }));
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText('Velicor', { selector: '.titlebar-name' })).toBeTruthy();
    // Window buttons exist only inside the desktop host.
    expect(screen.queryByRole('button', { name: 'Fechar' })).toBeNull();
  });
});
