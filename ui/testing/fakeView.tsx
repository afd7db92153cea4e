// A session store over plain data for component tests: the views read a real
// snapshot built from the data, every action is a spy, and `set` publishes a
// change. Spies without a scripted answer resolve to nothing.
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi, type Mock } from 'vitest';
import type { LocalMessage, PresenceStatus, VoiceState } from '../../model';
import type { SessionActions } from '../../state/actions';
import { initialCall } from '../../state/call';
import { buildUserDirectory } from '../../state/derive';
import { PMap } from '../../state/pmap';
import { initialState } from '../../state/reducers/session';
import * as sel from '../../state/selectors';
import type { SessionState } from '../../state/types';
import { SessionProvider, type SessionSource } from '../session';

/** Someone in a voice room, as a test lists them. */
export interface FakeParticipant {
  id: string;
  name: string;
  image?: string | null;
  muted: boolean;
  sharing: boolean;
}

export interface FakeData extends Pick<
  SessionState,
  | 'user'
  | 'authRestoring'
  | 'serverList'
  | 'activeServerId'
  | 'viewedChannelId'
  | 'gatewayStatus'
  | 'homeOpen'
  | 'homeTab'
  | 'activeDmId'
  | 'dms'
  | 'dmUnreadTotal'
  | 'serverSettingsId'
> {
  connectedRoomId: string | null;
  speakingIds: ReadonlySet<string>;
  messages: Record<string, LocalMessage[]>;
  participants: Record<string, FakeParticipant[]>;
  online: Set<string>;
  volumes: Record<string, number>;
}

export type FakeSpies = { [K in keyof SessionActions]: Mock<SessionActions[K]> };

export type FakeViewStore = SessionSource & {
  data: FakeData;
  set(patch: Partial<FakeData>): void;
  spies: FakeSpies;
};

/** The snapshot the views see for the data. */
function stateOf(d: FakeData): SessionState {
  const voiceStateByUser: Record<string, VoiceState> = {};
  const directory = new Map(buildUserDirectory(d.serverList, d.user));
  for (const [roomId, people] of Object.entries(d.participants)) {
    for (const p of people) {
      voiceStateByUser[p.id] = { userId: p.id, roomId, muted: p.muted, deafened: false, sharing: p.sharing };
      directory.set(p.id, { name: p.name, image: p.image ?? null });
    }
  }
  const presence: Record<string, PresenceStatus> = {};
  for (const id of d.online) presence[id] = 'online';
  const base = initialState('online', initialCall());
  return {
    ...base,
    user: d.user,
    authRestoring: d.authRestoring,
    serverList: d.serverList,
    activeServerId: d.activeServerId,
    viewedChannelId: d.viewedChannelId,
    gatewayStatus: d.gatewayStatus,
    homeOpen: d.homeOpen,
    homeTab: d.homeTab,
    activeDmId: d.activeDmId,
    dms: d.dms,
    dmUnreadTotal: d.dmUnreadTotal,
    serverSettingsId: d.serverSettingsId,
    messagesByChannel: PMap.from(d.messages),
    presenceByUser: PMap.from(presence),
    userDirectory: directory,
    call: {
      ...base.call,
      connectedRoomId: d.connectedRoomId,
      speakingIds: d.speakingIds,
      voiceStateByUser,
    },
  };
}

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
  let snap = stateOf(data);
  const listeners = new Set<() => void>();
  const get = () => snap;

  // Answers that depend on the data; everything else resolves to nothing.
  const scripted: Partial<{ [K in keyof SessionActions]: SessionActions[K] }> = {
    sendMessage: () => true,
    getServer: (id) => sel.getServer(get(), id),
    getRoom: (id) => sel.getRoom(get(), id),
    participantsOf: (id) => sel.participantsOf(get(), id),
    isOnline: (id) => sel.isOnline(get(), id),
    statusOf: (id) => sel.statusOf(get(), id),
    getMessages: (id) => sel.getMessages(get(), id),
    canIn: (id, bit) => sel.canIn(get(), id, bit),
    canActOnIn: (id, userId) => sel.canActOnIn(get(), id, userId),
    roleCtxIn: (id) => sel.roleCtxIn(get(), id),
    friendStateOf: (id) => sel.friendStateOf(get(), id),
    questsOf: (id) => sel.questsOf(get(), id),
    getUserVolume: (id) => data.volumes[id] ?? 1,
    getStreamVolume: (id) => data.volumes[id] ?? 1,
  };
  const spies = new Proxy({} as FakeSpies, {
    get(target, key: string) {
      const k = key as keyof SessionActions;
      if (!(k in target)) {
        const impl = scripted[k] ?? (async () => undefined);
        (target as Record<string, unknown>)[k] = vi.fn(impl as (...a: unknown[]) => unknown);
      }
      return target[k];
    },
  });
  return {
    actions: spies,
    spies,
    get data() {
      return data;
    },
    getSnapshot: get,
    subscribe(fn) {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
    set(p) {
      data = { ...data, ...p };
      snap = stateOf(data);
      for (const l of [...listeners]) l();
    },
  };
}

export function renderWithView(ui: ReactElement, store: FakeViewStore) {
  return render(<SessionProvider store={store}>{ui}</SessionProvider>);
}
