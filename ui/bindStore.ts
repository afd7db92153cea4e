// Binds the session store to the shape the views read (ui/store.tsx). The
// voice half of the store arrives as an extension; until its fields and
// actions exist, the views see nobody in voice and the defaults below.
import type { ModerationAction } from '../model';
import * as sel from '../state/selectors';
import type { SessionStore } from '../state/store';
import type { SessionState } from '../state/types';
import type { RoomParticipant, SessionView, ViewActions, ViewStore } from './store';

const NO_SPEAKERS: ReadonlySet<string> = new Set();
const NOBODY: readonly RoomParticipant[] = Object.freeze([]);

/** Optional voice fields and actions, present once the call extension is installed. */
interface VoiceExtras {
  speakingIds?: ReadonlySet<string>;
}
interface VoiceActions {
  joinRoom?: (roomId: string) => Promise<unknown>;
  participantsOf?: (roomId: string) => readonly RoomParticipant[];
  getUserVolume?: (userId: string) => number;
  setUserVolume?: (userId: string, gain: number) => void;
}

export function bindStore(store: Pick<SessionStore, 'getSnapshot' | 'subscribe' | 'actions'>): ViewStore {
  const a = store.actions;
  const voice = a as unknown as VoiceActions;

  const actions: ViewActions = {
    login: (e, p) => a.login(e, p),
    register: (n, e, p) => a.register(n, e, p),
    selectServer: (id) => a.selectServer(id),
    viewChannel: (id) => a.viewChannel(id),
    openHome: () => a.openHome(),
    openServerSettings: (id) => a.openServerSettings(id),
    openProfile: (id, x, y) => a.openProfile(id, x, y),
    reorderServers: (ids) => {
      a.reorderServers(ids).catch(() => undefined);
    },
    uploadServerIcon: (id, img) => a.uploadServerIcon(id, img),
    createServer: (name) => a.createServer(name),
    joinServer: (code) => a.joinServer(code),
    createCategory: (id, name) => a.createCategory(id, name),
    createChannel: (id, kind, name, cat) => a.createChannel(id, kind, name, cat),
    moveChannel: (kind, id, dir) => a.moveChannel(kind, id, dir),
    moveChannelToCategory: (kind, id, cat) => a.moveChannelToCategory(kind, id, cat),
    moveCategory: (id, dir) => a.moveCategory(id, dir),
    deleteCategory: (id) => a.deleteCategory(id),
    setMemberRoles: (sid, uid, roles) => a.setMemberRoles(sid, uid, roles),
    moderate: (sid, uid, action: ModerationAction, roomId) => a.moderate(sid, uid, action, roomId ?? null),
    joinRoom: (roomId) => {
      if (voice.joinRoom) return voice.joinRoom(roomId);
      a.viewChannel(roomId);
      return Promise.resolve();
    },
    setUserVolume: (id, gain) => voice.setUserVolume?.(id, gain),
    ensureHistory: (id) => {
      a.ensureHistory(id).catch(() => undefined);
    },
    sendMessage: (id, text) => a.sendMessage(id, text),
    // Readers on the latest state, for event handlers.
    getServer: (id) => a.getServer(id) ?? undefined,
    participantsOf: (id) => voice.participantsOf?.(id) ?? NOBODY,
    isOnline: (id) => a.isOnline(id),
    getMessages: (id) => a.getMessages(id),
    getUserVolume: (id) => voice.getUserVolume?.(id) ?? 1,
    canIn: (id, bit) => a.canIn(id, bit),
    roleCtxIn: (id) => a.roleCtxIn(id),
  };

  let lastState: SessionState | null = null;
  let lastView: SessionView | null = null;
  const getSnapshot = (): SessionView => {
    const s = store.getSnapshot();
    if (s === lastState && lastView) return lastView;
    const call = s.call as typeof s.call & VoiceExtras;
    lastState = s;
    // Readers bound to this very snapshot, so a render sees one consistent state.
    lastView = {
      ...actions,
      user: s.user,
      authRestoring: s.authRestoring,
      serverList: s.serverList,
      activeServerId: s.activeServerId,
      viewedChannelId: s.viewedChannelId,
      gatewayStatus: s.gatewayStatus,
      homeOpen: s.homeOpen,
      homeTab: s.homeTab,
      activeDmId: s.activeDmId,
      dms: s.dms,
      dmUnreadTotal: s.dmUnreadTotal,
      serverSettingsId: s.serverSettingsId,
      connectedRoomId: call.connectedRoomId,
      speakingIds: call.speakingIds ?? NO_SPEAKERS,
      getServer: (id) => sel.getServer(s, id) ?? undefined,
      isOnline: (id) => sel.isOnline(s, id),
      getMessages: (id) => sel.getMessages(s, id),
      canIn: (id, bit) => sel.canIn(s, id, bit),
      roleCtxIn: (id) => sel.roleCtxIn(s, id),
    };
    return lastView;
  };

  return { actions, getSnapshot, subscribe: (fn) => store.subscribe(fn) };
}
