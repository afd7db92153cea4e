// A view store over plain state for component tests: actions are spies,
// readers work on the current state, `set` publishes a change.
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { computeAuthority, hasPermission, type LocalMessage, type Server } from '../../model';
import type { RoomParticipant, SessionView, ViewActions, ViewState, ViewStore } from '../store';
import { ViewStoreProvider } from '../store';

export interface FakeData extends ViewState {
  messages: Record<string, LocalMessage[]>;
  participants: Record<string, RoomParticipant[]>;
  online: Set<string>;
  volumes: Record<string, number>;
}

export type FakeViewStore = ViewStore & {
  data: FakeData;
  set(patch: Partial<FakeData>): void;
  spies: { [K in keyof ViewActions]: ReturnType<typeof vi.fn> };
};

export function makeFakeView(patch: Partial<FakeData> = {}): FakeViewStore {
  let data: FakeData = {
    user: null,
    authRestoring: false,
    serverList: [],
    activeServerId: null,
    viewedChannelId: null,
    gatewayStatus: 'connected',
    homeOpen: false,
    homeTab: 'dms',
    activeDmId: null,
    dms: [],
    dmUnreadTotal: 0,
    serverSettingsId: null,
    connectedRoomId: null,
    speakingIds: new Set(),
    messages: {},
    participants: {},
    online: new Set(),
    volumes: {},
    ...patch,
  };
  const listeners = new Set<() => void>();
  const getServer = (id: string): Server | undefined => data.serverList.find((s) => s.id === id);
  const auth = (serverId: string) => {
    const s = getServer(serverId);
    return s && data.user ? computeAuthority(s, data.user.id) : null;
  };
  const spies = {
    login: vi.fn(async () => undefined),
    register: vi.fn(async () => undefined),
    selectServer: vi.fn(),
    viewChannel: vi.fn(),
    openHome: vi.fn(),
    openServerSettings: vi.fn(),
    openProfile: vi.fn(),
    reorderServers: vi.fn(),
    uploadServerIcon: vi.fn(async () => undefined),
    createServer: vi.fn(async () => ({}) as Server),
    joinServer: vi.fn(async () => undefined),
    createCategory: vi.fn(async () => undefined),
    createChannel: vi.fn(async () => undefined),
    moveChannel: vi.fn(async () => undefined),
    moveChannelToCategory: vi.fn(async () => undefined),
    moveCategory: vi.fn(async () => undefined),
    deleteCategory: vi.fn(async () => undefined),
    setMemberRoles: vi.fn(async () => undefined),
    moderate: vi.fn(async () => undefined),
    joinRoom: vi.fn(async () => undefined),
    setUserVolume: vi.fn(),
    ensureHistory: vi.fn(),
    sendMessage: vi.fn(() => true),
    getServer: vi.fn(getServer),
    participantsOf: vi.fn((id: string) => data.participants[id] ?? []),
    isOnline: vi.fn((id: string) => id === data.user?.id || data.online.has(id)),
    getMessages: vi.fn((id: string) => data.messages[id] ?? []),
    getUserVolume: vi.fn((id: string) => data.volumes[id] ?? 1),
    canIn: vi.fn((serverId: string, bit: number) => hasPermission(auth(serverId), bit)),
    roleCtxIn: vi.fn((serverId: string) => auth(serverId)),
  };
  const actions = spies as unknown as ViewActions;
  let snap: SessionView = { ...data, ...actions };
  return {
    actions,
    spies,
    get data() {
      return data;
    },
    getSnapshot: () => snap,
    subscribe(fn) {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
    set(p) {
      data = { ...data, ...p };
      snap = { ...data, ...actions };
      for (const l of [...listeners]) l();
    },
  };
}

export function renderWithView(ui: ReactElement, store: FakeViewStore) {
  return render(<ViewStoreProvider store={store}>{ui}</ViewStoreProvider>);
}
