// Fakes for driving a SessionStore in tests: a gateway whose frames the test
// emits, a REST client whose answers the test scripts, and recorders for the
// platform, the sounds and the preferences. For tests only.
import { vi, type Mock } from 'vitest';
import type { Bootstrap, ClientFrame, ClientFrameInput, UserSummary } from '../model';
import { makeBootstrap, makeUser } from '../model/fixtures';
import type {
  GatewayHandlers,
  StoreApi,
  StoreGateway,
  StorePlatform,
  StorePrefs,
  StoreSounds,
} from './ports';
import { SessionStore, type SessionStoreOptions } from './store';
import type { TrayStatus } from './types';
import { VoiceEngine } from '../voice/engine';
import type { SoundName } from '../voice/sounds';
import { FakeProcessor, FakeRoom, FakeSpeakingAudio } from '../voice/testing/fakeRoom';

export class FakeGateway implements StoreGateway {
  readonly handlers: Partial<GatewayHandlers> = {};
  readonly sent: Array<ClientFrame | ClientFrameInput> = [];
  isReady = true;
  wsRttMs = 0;
  started = 0;
  stopped = 0;

  on<K extends keyof GatewayHandlers>(name: K, callback: GatewayHandlers[K] | undefined): void {
    if (callback) this.handlers[name] = callback;
    else delete this.handlers[name];
  }
  start(): void {
    this.started++;
  }
  stop(): void {
    this.stopped++;
  }
  send(frame: ClientFrame | ClientFrameInput): boolean {
    if (!this.isReady) return false;
    this.sent.push(frame);
    return true;
  }
  emit<K extends keyof GatewayHandlers>(name: K, payload: Parameters<GatewayHandlers[K]>[0]): void {
    const h = this.handlers[name] as ((p: typeof payload) => void) | undefined;
    h?.(payload);
  }
  /** Frames of one type sent so far. */
  sentOf(t: ClientFrame['t']): Array<ClientFrame | ClientFrameInput> {
    return this.sent.filter((f) => f.t === t);
  }
}

export type FakeApi = { [K in keyof StoreApi]: Mock<StoreApi[K]> };

/** Every endpoint is a mock; unscripted calls reject so a stray request shows up. */
export function fakeApi(overrides: Partial<StoreApi> = {}): FakeApi {
  return new Proxy({} as FakeApi, {
    get(target, key: string) {
      const k = key as keyof StoreApi;
      if (!(k in target)) {
        const impl = overrides[k] ?? (() => Promise.reject(new Error(`unexpected api.${key}`)));
        (target as Record<string, unknown>)[k] = vi.fn(impl as (...a: unknown[]) => unknown);
      }
      return target[k];
    },
  });
}

export class FakeStorePlatform implements StorePlatform {
  focused = true;
  readonly notifications: Array<{ title: string; body: string }> = [];
  readonly tray: TrayStatus[] = [];
  private readonly focusListeners = new Set<() => void>();
  notify(title: string, body: string): void {
    this.notifications.push({ title, body });
  }
  setTrayStatus(status: TrayStatus): void {
    this.tray.push(status);
  }
  windowFocused(): boolean {
    return this.focused;
  }
  onWindowFocus(fn: () => void): () => void {
    this.focusListeners.add(fn);
    return () => this.focusListeners.delete(fn);
  }
  gainFocus(): void {
    this.focused = true;
    for (const fn of this.focusListeners) fn();
  }
}

export function memPrefs(
  initial: Record<string, string> = {},
): StorePrefs & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    get: (k) => data[k] ?? null,
    set: (k, v) => {
      data[k] = v;
    },
  };
}

export function fakeSounds(): StoreSounds & { played: SoundName[] } {
  const played: SoundName[] = [];
  const names: SoundName[] = [
    'join',
    'leave',
    'mute',
    'unmute',
    'deafen',
    'undeafen',
    'shareStart',
    'shareStop',
    'liveStart',
    'dm',
    'viewerJoin',
    'viewerLeave',
  ];
  const sounds = Object.fromEntries(names.map((n) => [n, () => played.push(n)])) as unknown as StoreSounds;
  return Object.assign(sounds, { played });
}

export function memTokens(token: string | null = 'tok') {
  let value = token;
  return {
    get: () => value,
    set: (t: string) => {
      value = t;
    },
    clear: () => {
      value = null;
    },
  };
}

/**
 * A voice engine over fake rooms that loads nothing and plays nothing: the
 * store's call for tests that do not look at it.
 */
export function quietEngine(): VoiceEngine {
  return new VoiceEngine({
    createRoom: async (o) => new FakeRoom(o, 'me').asRoom(),
    fetchToken: async (roomId) => ({ livekitUrl: 'ws://lk', token: roomId }),
    play: () => undefined,
    prefs: { get: () => null, set: () => undefined },
    createSpeakingAudio: () => new FakeSpeakingAudio(),
    createMicProcessor: (o) => new FakeProcessor(o),
    gestureTarget: null,
    preload: async () => undefined,
  });
}

export interface Harness {
  store: SessionStore;
  gateway: FakeGateway;
  api: FakeApi;
  platform: FakeStorePlatform;
  sounds: ReturnType<typeof fakeSounds>;
  prefs: ReturnType<typeof memPrefs>;
  tokens: ReturnType<typeof memTokens>;
  me: UserSummary;
}

let uuid = 0;

export function makeHarness(
  opts: {
    api?: Partial<StoreApi>;
    prefs?: Record<string, string>;
    token?: string | null;
    call?: SessionStoreOptions['call'];
    me?: UserSummary;
  } = {},
): Harness {
  const me = opts.me ?? makeUser({ name: 'Eu' });
  const h: Harness = {
    gateway: new FakeGateway(),
    api: fakeApi(opts.api),
    platform: new FakeStorePlatform(),
    sounds: fakeSounds(),
    prefs: memPrefs(opts.prefs),
    tokens: memTokens(opts.token === undefined ? 'tok' : opts.token),
    me,
    store: undefined as unknown as SessionStore,
  };
  h.store = new SessionStore({
    api: h.api,
    gateway: h.gateway,
    platform: h.platform,
    sounds: h.sounds,
    prefs: h.prefs,
    tokens: h.tokens,
    now: () => 1_000,
    randomUUID: () => `00000000-0000-4000-8000-${String(++uuid).padStart(12, '0')}`,
    call: opts.call ?? { engine: quietEngine(), keyTarget: null },
  });
  return h;
}

/** A store signed in from a bootstrap (the signed-in user is `h.me`). */
export async function signedIn(
  boot: Partial<Bootstrap> = {},
  opts: Parameters<typeof makeHarness>[0] = {},
): Promise<Harness> {
  const me = opts.me ?? makeUser({ name: 'Eu' });
  const bootstrap = () => Promise.resolve(makeBootstrap({ user: me, ...boot }));
  const h = makeHarness({ ...opts, me, api: { bootstrap, ...opts.api } });
  await h.store.start();
  return h;
}
