// The overlay window's own small state. It has no session store: it signs in
// with the stored token, keeps its own gateway connection and REST calls, and
// follows the server last active in the main window through the shared
// preference "vorna.activeServerId".
import type { Bootstrap, Quest, QuestList, ReadyPayload, Server } from '../../model';
import type { GatewayHandlers } from '../../net/gateway';
import type { QuestChange } from '../../net/api';

export const ACTIVE_SERVER_KEY = 'vorna.activeServerId';
export const NO_CONNECTION = 'Sem conexão.';

export interface OverlayState {
  readonly servers: readonly Server[];
  readonly activeServerId: string | null;
  readonly missions: readonly Quest[];
  readonly error: string | null;
}

export interface OverlayApi {
  bootstrap(): Promise<Bootstrap>;
  fetchQuests(serverId: string): Promise<QuestList>;
  patchQuest(questId: string, change: QuestChange): Promise<QuestList>;
}

/** The gateway frames the overlay listens to. */
export type OverlayFrame = 'ready' | 'questsUpdate' | 'serverCreated' | 'serverUpdated';

export interface OverlayGateway {
  on<K extends OverlayFrame>(name: K, callback: GatewayHandlers[K] | undefined): void;
  start(): void;
  stop(): void;
}

/** The active-server preference as another window writes it. */
export interface ActiveServerSource {
  get(): string | null;
  /** Calls `fn` with the new value when another window changes it. */
  onChange(fn: (value: string | null) => void): () => void;
}

export interface OverlayDeps {
  api: OverlayApi;
  gateway: OverlayGateway;
  active: ActiveServerSource;
}

const ignore = () => undefined;

/** The server the overlay shows: the active one, else the first listed. */
export function shownServer(s: OverlayState): Server | null {
  return s.servers.find((x) => x.id === s.activeServerId) ?? s.servers[0] ?? null;
}

export class OverlaySession {
  private state: OverlayState;
  private readonly listeners = new Set<() => void>();
  private readonly startedWith: string | null;
  private unsubscribe: (() => void) | null = null;
  private stopped = false;
  /** Bumped by every list that arrives, so an older answer never replaces a newer list. */
  private listVersion = 0;

  constructor(private readonly deps: OverlayDeps) {
    this.startedWith = deps.active.get();
    this.state = { servers: [], activeServerId: this.startedWith, missions: [], error: null };
  }

  getSnapshot = (): OverlayState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  };

  start(): void {
    const { api, gateway, active } = this.deps;
    this.unsubscribe = active.onChange((id) => this.setActive(id));
    gateway.on('ready', (p: ReadyPayload) => this.set({ servers: p.servers }));
    // A server made or renamed after this window opened: without it the
    // header would name another server than the one whose list it shows.
    gateway.on('serverCreated', ({ server }) => this.mergeServer(server));
    gateway.on('serverUpdated', ({ server }) => this.mergeServer(server));
    gateway.on('questsUpdate', ({ serverId, quests }) => {
      // Compared with the preference as it is now: the main window may have
      // moved on before this window heard of it.
      if (serverId !== (active.get() ?? this.startedWith)) return;
      this.listVersion++;
      this.set({ missions: quests });
    });
    api.bootstrap().then(
      (b) => this.set({ servers: b.servers, error: null }),
      () => this.set({ error: NO_CONNECTION }),
    );
    gateway.start();
    if (this.state.activeServerId !== null) this.loadMissions(this.state.activeServerId);
  }

  stop(): void {
    this.stopped = true;
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.deps.gateway.stop();
    for (const name of ['ready', 'questsUpdate', 'serverCreated', 'serverUpdated'] as const)
      this.deps.gateway.on(name, undefined);
  }

  /** Ticks a mission off (or reopens it) at once; the next list update is authoritative. */
  toggle(questId: string): void {
    const quest = this.state.missions.find((q) => q.id === questId);
    if (!quest) return;
    this.set({
      missions: this.state.missions.map((q) => (q.id === questId ? { ...q, done: !quest.done } : q)),
    });
    this.deps.api.patchQuest(questId, { done: !quest.done }).catch(ignore);
  }

  private mergeServer(server: Server): void {
    const servers = this.state.servers;
    const at = servers.findIndex((x) => x.id === server.id);
    this.set({ servers: at < 0 ? [...servers, server] : servers.map((x, i) => (i === at ? server : x)) });
  }

  private setActive(id: string | null): void {
    if (id === this.state.activeServerId) return;
    this.set({ activeServerId: id });
    if (id !== null) this.loadMissions(id);
  }

  private loadMissions(serverId: string): void {
    const version = this.listVersion;
    this.deps.api.fetchQuests(serverId).then((list) => {
      if (this.stopped || this.state.activeServerId !== serverId || this.listVersion !== version) return;
      this.listVersion++;
      this.set({ missions: list.quests });
    }, ignore);
  }

  private set(patch: Partial<OverlayState>): void {
    if (this.stopped) return;
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }
}
