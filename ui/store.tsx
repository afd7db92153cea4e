// What the views read from and call on the session store. Views depend on
// this one shape; main.tsx binds it to the real store, tests to a fake.
import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type {
  Authority,
  ChannelKind,
  DmChannel,
  LocalMessage,
  ModerationAction,
  MoveDirection,
  Server,
  UserSummary,
} from '../model';

export type GatewayStatus = 'offline' | 'connecting' | 'connected';

export interface RoomParticipant {
  id: string;
  name: string;
  image?: string | null;
  muted: boolean;
  sharing: boolean;
  isSelf?: boolean;
}

export interface ViewState {
  user: UserSummary | null;
  authRestoring: boolean;
  serverList: readonly Server[];
  activeServerId: string | null;
  viewedChannelId: string | null;
  gatewayStatus: GatewayStatus;
  homeOpen: boolean;
  homeTab: 'dms' | 'friends';
  activeDmId: string | null;
  dms: readonly DmChannel[];
  dmUnreadTotal: number;
  serverSettingsId: string | null;
  connectedRoomId: string | null;
  speakingIds: ReadonlySet<string>;
}

export interface ViewActions {
  login(email: string, password: string): Promise<void>;
  register(name: string, email: string, password: string): Promise<void>;
  selectServer(id: string): void;
  viewChannel(id: string): void;
  openHome(): void;
  openServerSettings(id: string | null): void;
  openProfile(userId: string, x: number, y: number): void;
  reorderServers(ids: string[]): void;
  uploadServerIcon(serverId: string, image: Blob): Promise<unknown>;
  createServer(name: string): Promise<Server>;
  joinServer(code: string): Promise<unknown>;
  createCategory(serverId: string, name: string): Promise<unknown>;
  createChannel(
    serverId: string,
    kind: ChannelKind,
    name: string,
    categoryId: string | null,
  ): Promise<unknown>;
  moveChannel(kind: ChannelKind, id: string, dir: MoveDirection): Promise<unknown>;
  moveChannelToCategory(kind: ChannelKind, id: string, categoryId: string | null): Promise<unknown>;
  moveCategory(id: string, dir: MoveDirection): Promise<unknown>;
  deleteCategory(id: string): Promise<unknown>;
  setMemberRoles(serverId: string, userId: string, roleIds: string[]): Promise<unknown>;
  moderate(serverId: string, targetId: string, action: ModerationAction, roomId?: string): Promise<unknown>;
  joinRoom(roomId: string): Promise<unknown>;
  setUserVolume(userId: string, gain: number): void;
  ensureHistory(channelId: string): void;
  sendMessage(channelId: string, text: string): boolean;

  // Readers that depend on the current state.
  getServer(id: string): Server | undefined;
  participantsOf(roomId: string): readonly RoomParticipant[];
  isOnline(userId: string): boolean;
  getMessages(channelId: string): readonly LocalMessage[];
  getUserVolume(userId: string): number;
  canIn(serverId: string, bit: number): boolean;
  roleCtxIn(serverId: string): Authority | null;
}

export type SessionView = ViewState & ViewActions;

export interface ViewStore {
  /** Actions, with readers that always see the latest state. */
  readonly actions: ViewActions;
  getSnapshot(): SessionView;
  subscribe(fn: () => void): () => void;
}

const Ctx = createContext<ViewStore | null>(null);

export function ViewStoreProvider({ store, children }: { store: ViewStore; children: ReactNode }) {
  return <Ctx.Provider value={store}>{children}</Ctx.Provider>;
}

function useViewStore(): ViewStore {
  const store = useContext(Ctx);
  if (!store) throw new Error('useSession precisa estar dentro de um SessionProvider');
  return store;
}

/**
 * Reads the current view of the store. The selector runs on every render of
 * the caller, so it may build new arrays (participants, messages) safely.
 */
export function useView<T>(select: (s: SessionView) => T): T {
  const store = useViewStore();
  const snap = useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
  return select(snap);
}

/** The store's actions; stable across renders while the store lives. */
export function useActions(): ViewActions {
  return useViewStore().actions;
}
