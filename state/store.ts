// The session store: the one in-memory state of the signed-in user in the
// main window. A plain class (no framework): views read immutable snapshots
// through `subscribe`/`getSnapshot` and call `actions`. The state changes only
// through the pure reducers of state/reducers; this file wires them to the
// gateway, the REST client and the platform, and runs the side effects
// (frames, sounds, notifications, preferences, tray).
import type {
  DmChannel,
  FriendLists,
  LocalMessage,
  OwnStatus,
  ReadyPayload,
  Server,
  ServerFrameOf,
} from '../model';
import { api as defaultApi } from '../net/api';
import { defaultPrefs } from '../net/prefs';
import { GatewayClient } from '../net/gateway';
import { restoreSession } from '../net/session';
import { TokenStore } from '../net/tokenStore';
import { interfaceSounds } from '../voice/sounds';
import type { CoreActions, SessionActions } from './actions';
import { Call, initialCall, type CallOptions } from './call';
import { derive } from './derive';
import { ACTIVE_SERVER_KEY, loadNotifyPrefs, loadOwnStatus, notificationFor, STATUS_KEY } from './notify';
import type {
  GatewayStatus,
  StoreApi,
  StoreGateway,
  StorePlatform,
  StorePrefs,
  StoreSounds,
  StoreTokens,
} from './ports';
import { clearUnread, isViewingDm, putDmFirst, receiveDmChannel } from './reducers/dms';
import { appendPending, mergeHistory, receiveMessage } from './reducers/messages';
import * as nav from './reducers/navigation';
import { applyPresence, setFriends } from './reducers/presence';
import { removeQuestEverywhere, setQuests, withRequested } from './reducers/quests';
import {
  addMember,
  mergeServer,
  placeCreatedServer,
  placeJoinedServer,
  removeServer,
  reorderServers,
  upsertServer,
} from './reducers/servers';
import { applyBootstrap, applyReady, initialState, resetSession } from './reducers/session';
import * as sel from './selectors';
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

/** Runs a host call whose failure does not matter, sync or async. */
function quietly(fn: () => unknown): void {
  try {
    const r = fn();
    if (r && typeof (r as Promise<unknown>).then === 'function')
      (r as Promise<unknown>).then(undefined, () => undefined);
  } catch {
    /* ignored */
  }
}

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
    this.actions = { ...this.coreActions(), ...this.call.actions };
    this.registerGateway();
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
    await this.leaveVoice();
    this.epoch++;
    this.gateway.stop();
    try {
      await this.api.signOut();
    } catch {
      // The token goes anyway; the backend session simply expires.
    }
    quietly(() => this.tokens.clear());
    const next = resetSession(this.state);
    this.set({ ...next, call: this.call.signedOut(next.call) });
  }

  // -------------------------------------------------------------------------
  // Gateway reducers

  private registerGateway(): void {
    const g = this.gateway;
    g.on('status', (status) => this.onStatus(status));
    g.on('ready', (payload) => this.onReady(payload));
    g.on('message', (d) => this.onMessage(d));
    g.on('presence', (d) => this.set(applyPresence(this.state, d.userId, d.status)));
    g.on('serverCreated', (d) => this.set(mergeServer(this.state, d.server)));
    g.on('serverUpdated', (d) => this.set(mergeServer(this.state, d.server)));
    g.on('dmChannel', (d) => this.onDmChannel(d.channel));
    g.on('questsUpdate', (d) => this.set(setQuests(this.state, d.serverId, d.quests)));
    g.on('friendsUpdate', (lists) => this.onFriends(lists));
    g.on('memberJoined', (d) => this.set(addMember(this.state, d.serverId, d.member)));
    // The backend's refusals change nothing: a refused message stays pending.
    g.on('serverError', () => undefined);
    g.on('voiceState', this.call.onVoiceState);
    g.on('moderation', this.call.onModeration);
    g.on('streamViewer', this.call.onStreamViewer);
  }

  private onStatus(status: GatewayStatus): void {
    if (status !== this.state.gatewayStatus) this.set({ ...this.state, gatewayStatus: status });
  }

  private onReady(payload: ReadyPayload): void {
    this.set(applyReady(this.state, payload));
    const status = this.state.myStatus;
    if (status !== 'online') this.gateway.send({ t: 'presence:set', d: { status } });
    this.call.onReady(payload);
  }

  private onMessage({ message, nonce }: ServerFrameOf<'message:new'>['d']): void {
    const s = this.state;
    const focused = this.focused();
    const note = notificationFor(s, message, loadNotifyPrefs(this.prefs), focused);
    if (note) quietly(() => this.platform.notify(note.title, note.body));
    const fromOther = s.user !== null && message.authorId !== s.user.id;
    if (fromOther) {
      if (focused && isViewingDm(s, message.channelId)) {
        this.gateway.send({ t: 'channel:read', d: { channelId: message.channelId } });
      } else if (s.dms.some((d) => d.id === message.channelId)) {
        this.sounds.dm();
      }
    }
    this.set(receiveMessage(this.state, message, nonce));
  }

  private onDmChannel(channel: DmChannel): void {
    const s = this.state;
    const viewing = isViewingDm(s, channel.id) && this.focused();
    const listed = s.dms.some((d) => d.id === channel.id);
    const last = channel.lastMessage;
    if (!listed && !viewing && last && s.user && last.authorId !== s.user.id) this.sounds.dm();
    this.set(receiveDmChannel(s, channel, viewing));
    if (viewing) this.gateway.send({ t: 'channel:read', d: { channelId: channel.id } });
  }

  private onFriends(lists: FriendLists): void {
    if (lists.incoming.length > this.state.friends.incoming.length) this.sounds.dm();
    this.set(setFriends(this.state, lists));
  }

  // -------------------------------------------------------------------------
  // Actions

  private coreActions(): CoreActions {
    const get = () => this.state;
    const upsert = (s: SessionState, server: Server) => upsertServer(s, server);
    const questsAnswer = async (request: Promise<{ quests: SessionState['questsByServer'][string] }>) =>
      this.answer(request, (s, list) => {
        const first = list.quests[0];
        return first ? setQuests(s, first.serverId, list.quests) : s;
      });

    return {
      login: async (email, password) => {
        await this.api.signIn(email, password);
        await this.loadBootstrap();
      },
      register: async (name, email, password) => {
        await this.api.signUp(name, email, password);
        await this.loadBootstrap();
      },
      logout: () => this.logout(),

      selectServer: (id) => this.set(nav.selectServer(get(), id)),
      viewChannel: (id) => this.set(nav.viewChannel(get(), id)),
      openHome: () => this.set(nav.openHome(get())),
      selectDm: (id) => {
        this.set(nav.selectDm(get(), id));
        this.markDmRead(id);
      },
      openFriends: () => this.set(nav.openFriends(get())),
      openServerSettings: (id) => this.set({ ...get(), serverSettingsId: id }),
      openProfile: (userId, x, y) => this.set({ ...get(), profileTarget: { userId, x, y } }),
      closeProfile: () => this.set({ ...get(), profileTarget: null }),
      getServer: (id) => sel.getServer(get(), id),
      getRoom: (id) => sel.getRoom(get(), id),

      createServer: (name) => this.answer(this.api.createServer(name), placeCreatedServer),
      joinServer: (code) => this.answer(this.api.joinServer(code), placeJoinedServer),
      leaveServer: async (serverId) => {
        const epoch = this.epoch;
        await this.api.leaveServer(serverId);
        if (epoch !== this.epoch) return;
        const server = sel.getServer(get(), serverId);
        const room = get().call.connectedRoomId;
        if (server && room !== null && server.voiceRooms.some((r) => r.id === room)) await this.leaveVoice();
        this.set(removeServer(get(), serverId));
      },
      reorderServers: async (ids) => {
        this.set(reorderServers(get(), ids));
        try {
          await this.api.reorderServers([...ids]);
        } catch {
          // The local order stays; the backend catches up on the next change.
        }
      },
      renameServer: async (id, name) => void (await this.answer(this.api.renameServer(id, name), upsert)),
      regenerateInvite: async (id) => void (await this.answer(this.api.regenerateInvite(id), upsert)),
      uploadServerIcon: async (id, image) =>
        void (await this.answer(this.api.uploadServerIcon(id, image), upsert)),
      createCategory: async (id, name) => void (await this.answer(this.api.createCategory(id, name), upsert)),
      createChannel: async (id, kind, name, categoryId) =>
        void (await this.answer(this.api.createChannel(id, kind, name, categoryId), upsert)),
      moveChannel: async (kind, channelId, direction) =>
        void (await this.answer(this.api.moveChannel(channelId, direction, kind), upsert)),
      moveChannelToCategory: async (kind, channelId, categoryId) =>
        void (await this.answer(this.api.moveChannelToCategory(channelId, kind, categoryId), upsert)),
      moveCategory: async (id, direction) =>
        void (await this.answer(this.api.moveCategory(id, direction), upsert)),
      deleteCategory: async (id) => void (await this.answer(this.api.deleteCategory(id), upsert)),
      createRole: async (id, input) => void (await this.answer(this.api.createRole(id, input), upsert)),
      updateRole: async (id, patch) => void (await this.answer(this.api.updateRole(id, patch), upsert)),
      deleteRole: async (id) => void (await this.answer(this.api.deleteRole(id), upsert)),
      moveRole: async (id, direction) => void (await this.answer(this.api.moveRole(id, direction), upsert)),
      setMemberRoles: async (serverId, userId, roleIds) =>
        void (await this.answer(this.api.setMemberRoles(serverId, userId, [...roleIds]), upsert)),
      moderate: (serverId, targetId, action, roomId) =>
        this.api.moderate(serverId, roomId === null ? { targetId, action } : { targetId, action, roomId }),
      loadBans: async (serverId) => (await this.api.loadBans(serverId)).bans,
      unban: (serverId, userId) => this.api.unban(serverId, userId),
      roleCtxIn: (id) => sel.roleCtxIn(get(), id),
      canIn: (id, bit) => sel.canIn(get(), id, bit),
      canActOnIn: (id, userId) => sel.canActOnIn(get(), id, userId),

      getMessages: (id) => sel.getMessages(get(), id),
      ensureHistory: (id) => this.ensureHistory(id),
      sendMessage: (channelId, text) => this.sendMessage(channelId, text),

      isOnline: (id) => sel.isOnline(get(), id),
      statusOf: (id) => sel.statusOf(get(), id),
      setMyStatus: (status) => this.setMyStatus(status),

      updateAvatar: async (image) => {
        await this.answer(this.api.updateAvatar(image), (s, url) =>
          s.user ? { ...s, user: { ...s.user, image: url } } : s,
        );
      },
      updateName: async (name) => {
        await this.answer(this.api.updateName(name), (s) =>
          s.user ? { ...s, user: { ...s.user, name } } : s,
        );
      },

      openDmWith: async (userId) => {
        const existing = get().dms.find((d) => d.other.id === userId);
        if (existing) return this.actions.selectDm(existing.id);
        const epoch = this.epoch;
        const dm = await this.api.openDm(userId);
        if (epoch !== this.epoch) return;
        this.set(putDmFirst(get(), dm));
        this.actions.selectDm(dm.id);
      },
      friendStateOf: (id) => sel.friendStateOf(get(), id),
      sendFriendRequest: async (target) =>
        void (await this.answer(this.api.sendFriendRequest(target), setFriends)),
      acceptFriend: async (id) => void (await this.answer(this.api.acceptFriend(id), setFriends)),
      removeFriend: async (id) => void (await this.answer(this.api.removeFriend(id), setFriends)),

      questsOf: (id) => sel.questsOf(get(), id),
      ensureQuests: async (serverId) => {
        if (get().questsRequested.has(serverId)) return;
        this.set({ ...get(), questsRequested: withRequested(get().questsRequested, serverId, true) });
        try {
          const list = await this.api.fetchQuests(serverId);
          this.set(setQuests(get(), serverId, list.quests));
        } catch {
          this.set({ ...get(), questsRequested: withRequested(get().questsRequested, serverId, false) });
        }
      },
      addQuest: async (serverId, title) =>
        void (await this.answer(this.api.addQuest(serverId, title), (s, list) =>
          setQuests(s, serverId, list.quests),
        )),
      setQuestDone: async (questId, done) =>
        void (await questsAnswer(this.api.patchQuest(questId, { done }))),
      renameQuest: async (questId, title) =>
        void (await questsAnswer(this.api.patchQuest(questId, { title }))),
      removeQuest: async (questId) => {
        await this.answer(this.api.removeQuest(questId), (s, list) => {
          const first = list.quests[0];
          return first ? setQuests(s, first.serverId, list.quests) : removeQuestEverywhere(s, questId);
        });
      },
      clearDoneQuests: async (serverId) =>
        void (await this.answer(this.api.clearDoneQuests(serverId), (s, list) =>
          setQuests(s, serverId, list.quests),
        )),
    };
  }

  private sendMessage(channelId: string, text: string): boolean {
    const user = this.state.user;
    const content = text.trim();
    if (!user || content === '') return false;
    const nonce = this.randomUUID();
    if (!this.gateway.send({ t: 'message:send', d: { channelId, content, nonce } })) return false;
    const local: LocalMessage = {
      id: nonce,
      channelId,
      authorId: user.id,
      authorName: user.name,
      content,
      createdAt: this.now(),
      pending: true,
    };
    this.set(appendPending(this.state, local));
    return true;
  }

  private async ensureHistory(channelId: string): Promise<void> {
    if (this.state.historyRequested.has(channelId)) return;
    this.set({
      ...this.state,
      historyRequested: withRequested(this.state.historyRequested, channelId, true),
    });
    const epoch = this.epoch;
    try {
      const page = await this.api.fetchMessages(channelId);
      if (epoch === this.epoch) this.set(mergeHistory(this.state, channelId, page.messages));
    } catch {
      // Swallowed: the next call (next view or reconnection) tries again.
      if (epoch === this.epoch) {
        this.set({
          ...this.state,
          historyRequested: withRequested(this.state.historyRequested, channelId, false),
        });
      }
    }
  }

  private setMyStatus(status: OwnStatus): void {
    this.set({ ...this.state, myStatus: status });
    quietly(() => this.prefs.set(STATUS_KEY, status));
    this.gateway.send({ t: 'presence:set', d: { status } });
  }
}

/** The page's store: created and started once by SessionProvider. */
export function createSessionStore(opts: SessionStoreOptions = {}): SessionStore {
  const store = new SessionStore(opts);
  void store.start();
  return store;
}
