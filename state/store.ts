// The session store: the one in-memory state of the signed-in user in the
// main window. A plain class (no framework): views read immutable snapshots
// through `subscribe`/`getSnapshot` and call `actions`. The state changes only
// through the pure reducers of state/reducers; this file wires them to the
// gateway, the REST client and the platform, and runs the side effects
// (frames, sounds, notifications, preferences, tray).
import { api as defaultApi } from '../net/api';
import { GatewayClient } from '../net/gateway';
import { defaultPrefs } from '../net/prefs';
import { restoreSession, signInAndLoad, signOutSteps, signUpAndLoad } from '../net/session';
import { TokenStore } from '../net/tokenStore';
import { interfaceSounds } from '../voice/sounds';
import type { SessionActions } from './actions';
import { Call, initialCall, type CallOptions } from './call';
import { coreActions } from './coreActions';
import { derive } from './derive';
import { listenToGateway } from './gatewayHandlers';
import { ACTIVE_SERVER_KEY, loadOwnStatus } from './notify';
import type { StoreApi, StoreGateway, StorePlatform, StorePrefs, StoreSounds, StoreTokens } from './ports';
import { clearUnread, isViewingDm } from './reducers/dms';
import * as nav from './reducers/navigation';
import { withRequested } from './reducers/quests';
import { applyBootstrap, initialState, resetSession } from './reducers/session';
import * as sel from './selectors';
import { quietly, type RequestedSet, type StoreHost } from './storeHost';
import type { SessionState } from './types';

export interface SessionStoreOptions {
  api?: StoreApi;
  gateway?: StoreGateway;
  platform?: StorePlatform;
  sounds?: StoreSounds;
  prefs?: StorePrefs;
  tokens?: StoreTokens;
  /** Milliseconds since the epoch. */
  now?: () => number;
  randomUUID?: () => string;
  /** The call's host features, engine and shortcut target. */
  call?: CallOptions;
}

/** Used when no platform is given: no host, focus read from the document. */
export const pagePlatform: StorePlatform = {
  notify: () => undefined,
  setTrayStatus: () => undefined,
  windowFocused: () => (typeof document !== 'undefined' ? document.hasFocus() : true),
  onWindowFocus(fn) {
    if (typeof window === 'undefined') return () => undefined;
    window.addEventListener('focus', fn);
    return () => window.removeEventListener('focus', fn);
  },
};

type Listener = () => void;

export class SessionStore {
  readonly actions: SessionActions;

  private state: SessionState;
  private readonly listeners = new Set<Listener>();
  private readonly call: Call;
  /** Bumped on logout: REST answers of an earlier session must not land in the next one. */
  private epoch = 0;
  private startPromise: Promise<void> | null = null;
  private unsubscribeFocus: (() => void) | null = null;
  private trayInputs: [string | null, boolean, boolean] | null = null;

  private readonly api: StoreApi;
  private readonly gateway: StoreGateway;
  private readonly platform: StorePlatform;
  private readonly sounds: StoreSounds;
  private readonly prefs: StorePrefs;
  private readonly tokens: StoreTokens;
  private readonly now: () => number;
  private readonly randomUUID: () => string;

  constructor(opts: SessionStoreOptions = {}) {
    this.api = opts.api ?? defaultApi;
    this.gateway = opts.gateway ?? new GatewayClient();
    this.platform = opts.platform ?? pagePlatform;
    this.sounds = opts.sounds ?? interfaceSounds;
    this.prefs = opts.prefs ?? defaultPrefs;
    this.tokens = opts.tokens ?? TokenStore;
    this.now = opts.now ?? Date.now;
    this.randomUUID = opts.randomUUID ?? (() => crypto.randomUUID());

    this.state = derive(null, initialState(loadOwnStatus(this.prefs), initialCall(this.prefs)));
    this.call = new Call(
      {
        getState: () => this.state,
        update: (fn) => this.set(fn(this.state)),
        send: (frame) => this.gateway.send(frame),
        gatewayRttMs: () => this.gateway.wsRttMs,
        viewChannel: (id) => this.set(nav.viewChannel(this.state, id)),
        sounds: this.sounds,
        prefs: this.prefs,
      },
      opts.call,
    );
    const host = this.host();
    this.actions = { ...coreActions(host), ...this.call.actions };
    listenToGateway(host, this.call);
    this.updateTray();
  }

  getSnapshot = (): SessionState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Runs the start-up restore once; later calls return the same promise. */
  start(): Promise<void> {
    if (this.startPromise) return this.startPromise;
    this.unsubscribeFocus = this.platform.onWindowFocus(() => this.onWindowFocus());
    this.call.start();
    this.startPromise = this.restore();
    return this.startPromise;
  }

  /** Stops the gateway and the call; the store is not used afterwards. */
  dispose(): void {
    this.unsubscribeFocus?.();
    this.unsubscribeFocus = null;
    this.call.dispose();
    this.gateway.stop();
    this.listeners.clear();
  }

  // -------------------------------------------------------------------------
  // Publishing

  private set(next: SessionState): void {
    const prev = this.state;
    if (next === prev) return;
    const published = derive(prev, next);
    this.state = published;
    if (published.activeServerId !== prev.activeServerId && published.activeServerId !== null) {
      // Read by the overlay window to know which server's missions to show.
      const id = published.activeServerId;
      quietly(() => this.prefs.set(ACTIVE_SERVER_KEY, id));
    }
    this.updateTray();
    for (const l of [...this.listeners]) l();
  }

  private updateTray(): void {
    const { connectedRoomId, selfMuted, selfDeafened } = this.state.call;
    const last = this.trayInputs;
    if (last && last[0] === connectedRoomId && last[1] === selfMuted && last[2] === selfDeafened) return;
    this.trayInputs = [connectedRoomId, selfMuted, selfDeafened];
    const status = sel.trayStatusOf(this.state.call);
    quietly(() => this.platform.setTrayStatus(status));
  }

  /** The store as its action table and gateway handlers use it. */
  private host(): StoreHost {
    return {
      getState: () => this.state,
      set: (next) => this.set(next),
      answer: (request, apply) => this.answer(request, apply),
      sameSession: () => {
        const epoch = this.epoch;
        return () => epoch === this.epoch;
      },
      fetchOnce: (set, key, request, apply) => this.fetchOnce(set, key, request, apply),
      focused: () => this.focused(),
      markDmRead: (id) => this.markDmRead(id),
      login: async (email, password) =>
        void (await signInAndLoad(email, password, () => this.loadBootstrap(), this.api)),
      register: async (name, email, password, invite) =>
        void (await signUpAndLoad(email, password, () => this.loadBootstrap(), this.api, name, invite)),
      logout: () => this.logout(),
      leaveVoice: () => this.leaveVoice(),
      actions: () => this.actions,
      api: this.api,
      gateway: this.gateway,
      platform: this.platform,
      sounds: this.sounds,
      prefs: this.prefs,
      now: this.now,
      randomUUID: this.randomUUID,
    };
  }

  /** Applies a REST answer unless the session it belonged to has ended. */
  private async answer<T>(
    request: Promise<T>,
    apply: (s: SessionState, value: T) => SessionState,
  ): Promise<T> {
    const epoch = this.epoch;
    const value = await request;
    if (epoch === this.epoch) this.set(apply(this.state, value));
    return value;
  }

  private async fetchOnce<T>(
    which: RequestedSet,
    key: string,
    request: () => Promise<T>,
    apply: (s: SessionState, value: T) => SessionState,
  ): Promise<void> {
    if (this.state[which].has(key)) return;
    this.set({ ...this.state, [which]: withRequested(this.state[which], key, true) });
    const epoch = this.epoch;
    try {
      const value = await request();
      if (epoch === this.epoch) this.set(apply(this.state, value));
    } catch {
      // Swallowed: the next call (next view or reconnection) tries again.
      if (epoch === this.epoch)
        this.set({ ...this.state, [which]: withRequested(this.state[which], key, false) });
    }
  }

  private focused(): boolean {
    try {
      return this.platform.windowFocused();
    } catch {
      return false;
    }
  }

  private markDmRead(dmId: string): void {
    this.set(clearUnread(this.state, dmId));
    this.gateway.send({ t: 'channel:read', d: { channelId: dmId } });
  }

  private onWindowFocus(): void {
    const s = this.state;
    if (s.activeDmId !== null && isViewingDm(s, s.activeDmId)) this.markDmRead(s.activeDmId);
  }

  // -------------------------------------------------------------------------
  // Session life

  private async restore(): Promise<void> {
    try {
      await restoreSession(() => this.loadBootstrap(), this.tokens);
    } catch {
      // restoreSession reports failures as outcomes; nothing else can reach here.
    } finally {
      this.set({ ...this.state, authRestoring: false });
    }
  }

  private async loadBootstrap(): Promise<void> {
    await this.answer(this.api.bootstrap(), applyBootstrap);
    this.gateway.start();
  }

  private async leaveVoice(): Promise<void> {
    try {
      await this.call.leave();
    } catch {
      // Leaving must go on without the media server.
    }
  }

  private async logout(): Promise<void> {
    const tokens = this.tokens;
    await signOutSteps(
      {
        leaveVoice: () => this.leaveVoice(),
        stopGateway: () => {
          // From here on, answers of this session are dropped.
          this.epoch++;
          this.gateway.stop();
        },
        signOut: () => this.api.signOut(),
      },
      { get: () => tokens.get(), set: (t) => tokens.set(t), clear: () => quietly(() => tokens.clear()) },
    );
    const next = resetSession(this.state);
    this.set({ ...next, call: this.call.signedOut(next.call) });
  }
}

/** The page's store: created and started once by SessionProvider. */
export function createSessionStore(opts: SessionStoreOptions = {}): SessionStore {
  const store = new SessionStore(opts);
  void store.start();
  return store;
}
