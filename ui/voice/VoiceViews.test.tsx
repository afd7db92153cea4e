// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeMember, makeServer, makeUser, makeVoiceRoom, makeVoiceState } from '../../model/fixtures';
import { signedIn } from '../../state/testSupport';
import { VoiceEngine } from '../../voice/engine';
import { defaultPrefs } from '../../voice/settings';
import { FakeProcessor, FakeRoom, FakeSpeakingAudio } from '../../voice/testing/fakeRoom';
import { SessionProvider } from '../session';
import { setUiScale } from '../shell/uiScale';
import { VoiceBar } from './VoiceBar';
import { VoiceRoom } from './VoiceRoom';

const me = makeUser({ id: 'me', name: 'Eu' });
const room = makeVoiceRoom({ id: 'room-a', serverId: 's1', name: 'Resenha' });

async function mount(opts: { owner?: boolean; holdJoin?: boolean; failJoin?: boolean } = {}) {
  let release: () => void = () => undefined;
  const rooms: FakeRoom[] = [];
  const engine = new VoiceEngine({
    createRoom: async (o) => {
      rooms.push(new FakeRoom(o, 'me'));
      return rooms[rooms.length - 1]!.asRoom();
    },
    fetchToken: async () => {
      if (opts.holdJoin) await new Promise<void>((r) => (release = r));
      if (opts.failJoin) throw new Error('sem sala');
      return { livekitUrl: 'ws://lk', token: 't' };
    },
    play: () => undefined,
    // The page's own preferences: what the share dialog stores is what the engine publishes with.
    prefs: defaultPrefs,
    createSpeakingAudio: () => new FakeSpeakingAudio(),
    createMicProcessor: (o) => new FakeProcessor(o),
    gestureTarget: null,
  });
  const server = makeServer({
    id: 's1',
    ownerId: opts.owner === false ? 'boss' : 'me',
    members: [
      makeMember({ id: 'me', name: 'Eu' }),
      makeMember({ id: 'ana', name: 'Ana' }),
      makeMember({ id: 'boss', name: 'Chefe' }),
      makeMember({ id: 'bia', name: 'Bia' }),
    ],
    voiceRooms: [room],
  });
  const h = await signedIn({ servers: [server] }, { me, call: { engine, keyTarget: null } });
  h.store.actions.viewChannel('room-a');
  h.gateway.emit('status', 'connected');
  const user = userEvent.setup();
  render(
    <SessionProvider store={h.store}>
      <VoiceRoom roomId="room-a" />
      <VoiceBar />
    </SessionProvider>,
  );
  const speak = (ids: string[]) =>
    act(() =>
      (engine as unknown as { emit(e: string, s: Set<string>): void }).emit('speakingChanged', new Set(ids)),
    );
  return { h, user, speak, rooms, release: () => release() };
}

function onScreen(width: number, height: number) {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({
    width,
    height,
    top: 0,
    left: 0,
    right: width,
    bottom: height,
    x: 0,
    y: 0,
    toJSON: () => ({}),
  });
}

beforeEach(() => {
  // jsdom lays nothing out; the grid draws only once it has a size.
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1000);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
  onScreen(1000, 600);
});
afterEach(() => {
  cleanup();
  setUiScale(1);
  localStorage.clear();
});

describe('lobby', () => {
  it.each([
    [[], 'Ninguém por aqui ainda.'],
    [['ana'], '1 pessoa na sala.'],
    [['ana', 'boss'], '2 pessoas na sala.'],
  ])('with %j inside reads %s', async (ids, line) => {
    const { h } = await mount();
    act(() =>
      ids.forEach((userId) => h.gateway.emit('voiceState', makeVoiceState({ userId, roomId: 'room-a' }))),
    );
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('shows "Conectando…" while joining and offers the button again after a failure', async () => {
    const held = await mount({ holdJoin: true });
    await held.user.click(screen.getByRole('button', { name: 'Entrar na sala' }));
    const busy = screen.getByRole('button', { name: 'Conectando…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    cleanup();
    const failing = await mount({ failJoin: true });
    await failing.user.click(screen.getByRole('button', { name: 'Entrar na sala' }));
    expect(await screen.findByRole('button', { name: 'Entrar na sala' })).toBeTruthy();
  });
});

describe('stage and voice bar', () => {
  async function inRoom(owner = true) {
    const m = await mount({ owner });
    act(() => m.h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a' })));
    await m.user.click(screen.getByRole('button', { name: 'Entrar na sala' }));
    await screen.findByText('2 pessoas');
    // The room card's code loads with the first call.
    await screen.findByText('Voz conectada');
    return m;
  }

  it('offers the disconnect button only on others\u2019 tiles to a moderator who outranks them', async () => {
    await inRoom(true);
    expect(screen.getAllByRole('button', { name: 'Desconectar da sala' })).toHaveLength(1);
    cleanup();
    await inRoom(false);
    expect(screen.queryAllByRole('button', { name: 'Desconectar da sala' })).toHaveLength(0);
  });

  it('shows the room card and follows mute and deafen in labels and the status line', async () => {
    const { user } = await inRoom();
    expect(screen.getByText('Voz conectada')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Mutar' }));
    expect(screen.getByRole('button', { name: 'Desmutar' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Mudo')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Ensurdecer' }));
    expect(screen.getByText('Ensurdecido')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Voltar a ouvir' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Sair da sala' }));
    expect(await screen.findByRole('button', { name: 'Entrar na sala' })).toBeTruthy();
    expect(screen.queryByText('Voz conectada')).toBeNull();
  });

  it('rings a speaking participant unless muted', async () => {
    const { h, speak } = await inRoom();
    const ringOf = (id: string) =>
      screen.getByTestId(`camera-tile-${id}`).querySelector('[data-speaking]')?.getAttribute('data-speaking');
    speak(['ana', 'me']);
    expect([ringOf('ana'), ringOf('me')]).toEqual(['true', 'true']);
    act(() => h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', muted: true })));
    expect([ringOf('ana'), ringOf('me')]).toEqual(['false', 'true']);
  });

  async function startShare(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    await user.click(screen.getByRole('button', { name: 'Transmitir' }));
    return screen.findByTestId('stream-tile-me');
  }

  it('starts every new own share as a card, whatever the preview of the last one was', async () => {
    const { user } = await inRoom();
    let tile = await startShare(user);
    await user.click(within(tile).getByRole('button', { name: 'Ver prévia' }));
    expect(within(tile).queryByRole('button', { name: 'Ver prévia' })).toBeNull();
    await user.click(within(tile).getByRole('button', { name: 'Parar de compartilhar' }));
    await screen.findByRole('button', { name: 'Compartilhar tela' });
    tile = await startShare(user);
    expect(within(tile).getByRole('button', { name: 'Ver prévia' })).toBeTruthy();
  });

  it('keeps a tile (and its open menu) when another tile lands before it in the grid', async () => {
    const { h, user } = await inRoom();
    const tile = await startShare(user);
    await user.click(within(tile).getByRole('button', { name: 'Opções da live' }));
    expect(screen.getByRole('menu', { name: 'Opções da live' })).toBeTruthy();
    // "Ana" sorts before "Eu": her new stream tile takes the first place.
    act(() =>
      h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true })),
    );
    expect(screen.getByTestId('stream-tile-ana')).toBeTruthy();
    expect(screen.getByRole('menu', { name: 'Opções da live' })).toBeTruthy();
  });

  describe('at a magnified interface size', () => {
    it('sizes tiles from the stage\u2019s layout size, not its magnified size on screen', async () => {
      setUiScale(1.25);
      onScreen(1250, 750);
      await inRoom();
      // Two tiles in 1000 × 600: one column of 522 px (656 px from the magnified figures).
      const slots = [...document.querySelectorAll<HTMLElement>('.tile-slot')];
      expect(slots.map((el) => el.style.width)).toEqual(['522px', '522px']);
    });

    it.each([
      [
        'the member menu of a tile',
        'contextMenu',
        () => screen.getByTestId('camera-tile-ana'),
        500,
        250,
        { left: '400px', top: '200px' },
      ],
      [
        'the status menu',
        'click',
        () => screen.getAllByRole('button', { name: 'Mudar status' })[0]!,
        100,
        500,
        { left: '80px', top: '392px' },
      ],
    ] as const)(
      'opens %s at the pointer in interface pixels',
      async (_name, how, target, clientX, clientY, at) => {
        await inRoom();
        setUiScale(1.25);
        fireEvent[how](target(), { clientX, clientY });
        const menu = document.querySelector<HTMLElement>('.ctx-menu')!;
        expect({ left: menu.style.left, top: menu.style.top }).toEqual(at);
      },
    );

    it('opens the profile card at the pointer in interface pixels', async () => {
      const { h } = await inRoom();
      setUiScale(1.25);
      fireEvent.click(screen.getByTestId('camera-tile-ana'), { clientX: 500, clientY: 250 });
      expect(h.store.getSnapshot().profileTarget).toMatchObject({ userId: 'ana', x: 400, y: 200 });
    });
  });

  it('lifts the status menu opened at the foot of the window so every status can be reached', async () => {
    await inRoom();
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('ctx-menu') ? 150 : 0;
    });
    fireEvent.click(screen.getAllByRole('button', { name: 'Mudar status' })[0]!, {
      clientX: 100,
      clientY: 740,
    });
    // 768 px window: the 150 px menu ends 8 px above the bottom edge.
    expect(document.querySelector<HTMLElement>('.ctx-menu')!.style.top).toBe(`${768 - 8 - 150}px`);
    expect(screen.getAllByRole('menuitem').map((el) => el.textContent)).toEqual([
      'OnlineRecebe notificações✓',
      'OcupadoSem notificações do Windows',
      'InvisívelAparece offline, recebe notificações',
    ]);
  });
  it('lays out avatar tiles alone, or stream tiles with a pill row for the rest', async () => {
    const { h } = await inRoom();
    act(() =>
      ['boss', 'bia'].forEach((userId) =>
        h.gateway.emit('voiceState', makeVoiceState({ userId, roomId: 'room-a' })),
      ),
    );
    const layout = () => ({
      tiles: [...document.querySelectorAll('[data-testid]')]
        .map((el) => el.getAttribute('data-testid'))
        .filter((id) => id!.includes('-tile-')),
      pills: [...document.querySelectorAll('.stage-pill')].map((el) => el.textContent),
    });
    expect(layout()).toEqual({
      tiles: ['camera-tile-ana', 'camera-tile-bia', 'camera-tile-boss', 'camera-tile-me'],
      pills: [],
    });
    act(() =>
      h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true })),
    );
    // Each pill: the avatar's initials, then the name.
    expect(layout()).toEqual({ tiles: ['stream-tile-ana'], pills: ['BBia', 'CChefe', 'EEu (você)'] });
  });

  it('drops focus, the expanded view and minimised chips of a sharer who stops sharing', async () => {
    const { h, user, rooms } = await inRoom();
    const share = (sharing: boolean) =>
      act(() => h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing })));
    act(() => void rooms[0]!.addRemote('ana', 'microphone', 'screen_share'));
    share(true);
    await user.click(screen.getByRole('button', { name: 'Assistir' }));
    await user.click(screen.getByRole('button', { name: 'Focar nesta live' }));
    expect(document.querySelector('.stage-strip')).not.toBeNull();
    await user.click(
      screen.getByRole('button', { name: 'Tela cheia' }).closest('.tile')!.querySelector('video')!,
    );
    await screen.findByText('Tela de Ana', undefined, { timeout: 2000 });
    share(false);
    expect(screen.queryByText('Tela de Ana')).toBeNull();
    expect(document.querySelector('.stage-strip')).toBeNull();
    // Minimised while focused: the focus goes first; the chip goes when the share ends.
    share(true);
    await user.click(screen.getByRole('button', { name: 'Opções da live' }));
    await user.click(screen.getByRole('menuitem', { name: 'Minimizar' }));
    expect(screen.getByTitle('Restaurar')).toBeTruthy();
    share(false);
    expect(screen.queryByTitle('Restaurar')).toBeNull();
  });

  it.each([
    ['a click opens the expanded view', 1, true, 0],
    ['a double-click puts the tile in full screen and opens nothing', 2, false, 1],
  ])('on a watched stream, %s', async (_name, clicks, expanded, fullscreens) => {
    const { h, user, rooms } = await inRoom();
    act(() => {
      rooms[0]!.addRemote('ana', 'microphone', 'screen_share');
      h.gateway.emit('voiceState', makeVoiceState({ userId: 'ana', roomId: 'room-a', sharing: true }));
    });
    await user.click(screen.getByRole('button', { name: 'Assistir' }));
    const requested: Element[] = [];
    Element.prototype.requestFullscreen = function (this: Element) {
      requested.push(this);
      return Promise.resolve();
    };
    const tile = screen.getByTestId('stream-tile-ana');
    const video = tile.querySelector('video')!;
    vi.useFakeTimers();
    try {
      for (let detail = 1; detail <= clicks; detail++) fireEvent.click(video, { detail });
      if (clicks === 2) fireEvent.doubleClick(video, { detail: 2 });
      act(() => vi.advanceTimersByTime(1000));
      expect(!!screen.queryByText('Tela de Ana')).toBe(expanded);
      expect(requested).toEqual(fullscreens ? [tile] : []);
    } finally {
      vi.useRealTimers();
      delete (Element.prototype as Partial<Element>).requestFullscreen;
    }
  });
});

describe('share dialog and transmission panel', () => {
  async function inRoom() {
    const m = await mount();
    await m.user.click(screen.getByRole('button', { name: 'Entrar na sala' }));
    await screen.findByText('Voz conectada');
    return { ...m, local: m.rooms[0]!.localParticipant };
  }
  const checked = (group: string) =>
    within(screen.getByRole('radiogroup', { name: group }))
      .getAllByRole('radio')
      .find((r) => r.getAttribute('aria-checked') === 'true')?.textContent;
  const FPS_NOTE = '60 fps prioriza fluidez: se a conexão apertar, a resolução cai antes do FPS.';

  it('opens on the stored choices (an unknown preset reads as 720p at 60 fps), stores the new pair and publishes with it', async () => {
    localStorage.setItem('vorna.sharePreset', '4k');
    const { user, local } = await inRoom();
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    expect(screen.getByRole('dialog', { name: 'Compartilhar tela' })).toBeTruthy();
    expect([checked('Resolução'), checked('Quadros por segundo')]).toEqual(['720p', '60 fps']);
    expect(screen.getByText(FPS_NOTE)).toBeTruthy();
    await user.click(screen.getByRole('radio', { name: '1080p' }));
    await user.click(screen.getByRole('radio', { name: '30 fps' }));
    expect(screen.queryByText(FPS_NOTE)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Transmitir' }));
    expect(screen.queryByRole('dialog', { name: 'Compartilhar tela' })).toBeNull();
    await screen.findByTestId('stream-tile-me');
    expect(localStorage.getItem('vorna.sharePreset')).toBe('1080p30');
    expect(local.shareCalls[0]).toMatchObject({
      enabled: true,
      options: { resolution: { width: 1920, height: 1080, frameRate: 30 }, contentHint: 'detail' },
      publish: {
        screenShareEncoding: { maxBitrate: 5_000_000, maxFramerate: 30 },
        degradationPreference: 'maintain-resolution',
      },
    });
  });

  it('writes the audio choice at once, shows its note only while ticked, and closes on Escape without sharing', async () => {
    const { user, local } = await inRoom();
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    const note = () =>
      screen.queryByText(
        (_, el) =>
          el?.tagName === 'P' &&
          el.textContent ===
            'Para o som do sistema ir junto, escolha Tela inteira no seletor e marque a caixa de áudio dele.',
      );
    expect(note()).toBeTruthy();
    await user.click(screen.getByRole('checkbox', { name: 'Compartilhar áudio' }));
    expect(localStorage.getItem('vorna.shareAudio')).toBe('off');
    expect(note()).toBeNull();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Compartilhar tela' })).toBeNull();
    expect(local.shareCalls).toEqual([]);
    // Reopened, it starts from what was stored.
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    expect((screen.getByRole('checkbox', { name: 'Compartilhar áudio' }) as HTMLInputElement).checked).toBe(
      false,
    );
  });

  it('offers "Aplicar" only for a different pair, and applying stores it and captures again', async () => {
    const { user, local } = await inRoom();
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    await user.click(screen.getByRole('button', { name: 'Transmitir' }));
    await user.click(await screen.findByRole('button', { name: 'Parar de compartilhar', pressed: true }));
    const panel = screen.getByRole('dialog', { name: 'Transmissão' });
    expect(panel.textContent).toContain('Transmitindo · 720p · 60 fps');
    expect(within(panel).getByText('Mude a qualidade e toque em Aplicar.')).toBeTruthy();
    expect(within(panel).queryByRole('button', { name: /^Aplicar/ })).toBeNull();
    await user.click(within(panel).getByRole('radio', { name: '1440p' }));
    expect(within(panel).getByText('Aplicar pede a tela de novo; a live continua.')).toBeTruthy();
    await user.click(within(panel).getByRole('button', { name: 'Aplicar 1440p · 60 fps' }));
    expect(screen.queryByRole('dialog', { name: 'Transmissão' })).toBeNull();
    expect(localStorage.getItem('vorna.sharePreset')).toBe('1440p60');
    await vi.waitFor(() => expect(local.shareCalls.map((c) => c.enabled)).toEqual([true, false, true]));
    expect(local.shareCalls[2]).toMatchObject({
      options: { resolution: { width: 2560, height: 1440, frameRate: 60 } },
    });
  });

  it('does not bring back a dialog that was open when the call ended', async () => {
    const { h, user } = await inRoom();
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    await act(() => h.store.actions.leaveRoom());
    expect(screen.queryByRole('dialog', { name: 'Compartilhar tela' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Entrar na sala' }));
    await screen.findByText('Voz conectada');
    expect(screen.queryByRole('dialog', { name: 'Compartilhar tela' })).toBeNull();
  });

  it('closes the panel when the share is lost, and the warning goes when dismissed', async () => {
    const { user, local } = await inRoom();
    await user.click(screen.getByRole('button', { name: 'Compartilhar tela' }));
    await user.click(screen.getByRole('button', { name: 'Transmitir' }));
    await user.click(await screen.findByRole('button', { name: 'Parar de compartilhar', pressed: true }));
    act(() => local.endShareExternally());
    expect(screen.queryByRole('dialog', { name: 'Transmissão' })).toBeNull();
    const warning = screen.getByTitle('Dispensar aviso');
    expect(warning.textContent).toBe(
      'Sua transmissão caiu — o Windows interrompeu a captura (comum em jogo fullscreen; use "janela sem bordas"). Transmita de novo.',
    );
    await user.click(warning);
    expect(screen.queryByTitle('Dispensar aviso')).toBeNull();
  });
});

describe('theme', () => {
  // Declared values only (jsdom resolves no variables), enough to see which token paints what.
  const css = readFileSync('ui/voice/voice.css', 'utf8');
  beforeEach(() => {
    const style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);
  });

  it.each([
    ['badge-live', 'background', 'var(--accent)'],
    ['badge-live', 'color', 'var(--bg)'],
    ['badge-live', 'font-size', 'var(--fs-9)'],
    ['stage-unblock', 'color', 'var(--bg)'],
  ])('.%s has %s %s', (cls, prop, value) => {
    const el = document.createElement('span');
    el.className = cls;
    document.body.appendChild(el);
    expect(getComputedStyle(el).getPropertyValue(prop)).toBe(value);
  });
});
