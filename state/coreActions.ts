// The session store's action table (without the call's): navigation,
// servers and roles, chat, presence, the account, friends and missions.
// REST-backed actions change nothing until the answer arrives, and an answer
// of a session that has ended changes nothing at all.
import type { LocalMessage, OwnStatus, Server } from '../model';
import type { CoreActions } from './actions';
import { STATUS_KEY } from './notify';
import { putDmFirst } from './reducers/dms';
import { appendPending, mergeHistory } from './reducers/messages';
import * as nav from './reducers/navigation';
import { setFriends } from './reducers/presence';
import { removeQuestEverywhere, setQuests } from './reducers/quests';
import {
  placeCreatedServer,
  placeJoinedServer,
  removeServer,
  reorderServers,
  upsertServer,
} from './reducers/servers';
import * as sel from './selectors';
import { quietly, type StoreHost } from './storeHost';
import type { SessionState } from './types';

function sendMessage(host: StoreHost, channelId: string, text: string): boolean {
  const user = host.getState().user;
  const content = text.trim();
  if (!user || content === '') return false;
  const nonce = host.randomUUID();
  if (!host.gateway.send({ t: 'message:send', d: { channelId, content, nonce } })) return false;
  const local: LocalMessage = {
    id: nonce,
    channelId,
    authorId: user.id,
    authorName: user.name,
    content,
    createdAt: host.now(),
    pending: true,
  };
  host.set(appendPending(host.getState(), local));
  return true;
}

function setMyStatus(host: StoreHost, status: OwnStatus): void {
  host.set({ ...host.getState(), myStatus: status });
  quietly(() => host.prefs.set(STATUS_KEY, status));
  host.gateway.send({ t: 'presence:set', d: { status } });
}

export function coreActions(host: StoreHost): CoreActions {
  const { api } = host;
  const get = () => host.getState();
  const set = (next: SessionState) => host.set(next);
  const answer = <T>(request: Promise<T>, apply: (s: SessionState, value: T) => SessionState) =>
    host.answer(request, apply);
  const upsert = (s: SessionState, server: Server) => upsertServer(s, server);
  const questsAnswer = async (request: Promise<{ quests: SessionState['questsByServer'][string] }>) =>
    answer(request, (s, list) => {
      const first = list.quests[0];
      return first ? setQuests(s, first.serverId, list.quests) : s;
    });

  return {
    login: (email, password) => host.login(email, password),
    register: (name, email, password, invite) => host.register(name, email, password, invite),
    logout: () => host.logout(),

    selectServer: (id) => set(nav.selectServer(get(), id)),
    viewChannel: (id) => set(nav.viewChannel(get(), id)),
    openHome: () => set(nav.openHome(get())),
    selectDm: (id) => {
      set(nav.selectDm(get(), id));
      host.markDmRead(id);
    },
    openFriends: () => set(nav.openFriends(get())),
    openServerSettings: (id) => set({ ...get(), serverSettingsId: id }),
    openProfile: (userId, x, y) => set({ ...get(), profileTarget: { userId, x, y } }),
    closeProfile: () => set({ ...get(), profileTarget: null }),
    getServer: (id) => sel.getServer(get(), id),
    getRoom: (id) => sel.getRoom(get(), id),

    createServer: (name) => answer(api.createServer(name), placeCreatedServer),
    joinServer: (code) => answer(api.joinServer(code), placeJoinedServer),
    leaveServer: async (serverId) => {
      const current = host.sameSession();
      await api.leaveServer(serverId);
      if (!current()) return;
      const server = sel.getServer(get(), serverId);
      const room = get().call.connectedRoomId;
      if (server && room !== null && server.voiceRooms.some((r) => r.id === room)) await host.leaveVoice();
      set(removeServer(get(), serverId));
    },
    reorderServers: async (ids) => {
      set(reorderServers(get(), ids));
      try {
        await api.reorderServers([...ids]);
      } catch {
        // The local order stays; the backend catches up on the next change.
      }
    },
    renameServer: async (id, name) => void (await answer(api.renameServer(id, name), upsert)),
    regenerateInvite: async (id) => void (await answer(api.regenerateInvite(id), upsert)),
    uploadServerIcon: async (id, image) => void (await answer(api.uploadServerIcon(id, image), upsert)),
    createCategory: async (id, name) => void (await answer(api.createCategory(id, name), upsert)),
    createChannel: async (id, kind, name, categoryId) =>
      void (await answer(api.createChannel(id, kind, name, categoryId), upsert)),
    moveChannel: async (kind, channelId, direction) =>
      void (await answer(api.moveChannel(channelId, direction, kind), upsert)),
    moveChannelToCategory: async (kind, channelId, categoryId) =>
      void (await answer(api.moveChannelToCategory(channelId, kind, categoryId), upsert)),
    moveCategory: async (id, direction) => void (await answer(api.moveCategory(id, direction), upsert)),
    deleteCategory: async (id) => void (await answer(api.deleteCategory(id), upsert)),
    createRole: async (id, input) => void (await answer(api.createRole(id, input), upsert)),
    updateRole: async (id, patch) => void (await answer(api.updateRole(id, patch), upsert)),
    deleteRole: async (id) => void (await answer(api.deleteRole(id), upsert)),
    moveRole: async (id, direction) => void (await answer(api.moveRole(id, direction), upsert)),
    setMemberRoles: async (serverId, userId, roleIds) =>
      void (await answer(api.setMemberRoles(serverId, userId, [...roleIds]), upsert)),
    moderate: (serverId, targetId, action, roomId) =>
      api.moderate(serverId, roomId === null ? { targetId, action } : { targetId, action, roomId }),
    loadBans: async (serverId) => (await api.loadBans(serverId)).bans,
    unban: (serverId, userId) => api.unban(serverId, userId),
    roleCtxIn: (id) => sel.roleCtxIn(get(), id),
    canIn: (id, bit) => sel.canIn(get(), id, bit),
    canActOnIn: (id, userId) => sel.canActOnIn(get(), id, userId),

    getMessages: (id) => sel.getMessages(get(), id),
    ensureHistory: (id) =>
      host.fetchOnce(
        'historyRequested',
        id,
        () => api.fetchMessages(id),
        (s, page) => mergeHistory(s, id, page.messages),
      ),
    sendMessage: (channelId, text) => sendMessage(host, channelId, text),

    isOnline: (id) => sel.isOnline(get(), id),
    statusOf: (id) => sel.statusOf(get(), id),
    setMyStatus: (status) => setMyStatus(host, status),

    updateAvatar: async (image) => {
      await answer(api.updateAvatar(image), (s, url) =>
        s.user ? { ...s, user: { ...s.user, image: url } } : s,
      );
    },
    updateName: async (name) => {
      await answer(api.updateName(name), (s) => (s.user ? { ...s, user: { ...s.user, name } } : s));
    },

    openDmWith: async (userId) => {
      const existing = get().dms.find((d) => d.other.id === userId);
      if (existing) return host.actions().selectDm(existing.id);
      const current = host.sameSession();
      const dm = await api.openDm(userId);
      if (!current()) return;
      set(putDmFirst(get(), dm));
      host.actions().selectDm(dm.id);
    },
    friendStateOf: (id) => sel.friendStateOf(get(), id),
    sendFriendRequest: async (target) => void (await answer(api.sendFriendRequest(target), setFriends)),
    acceptFriend: async (id) => void (await answer(api.acceptFriend(id), setFriends)),
    removeFriend: async (id) => void (await answer(api.removeFriend(id), setFriends)),

    questsOf: (id) => sel.questsOf(get(), id),
    ensureQuests: (serverId) =>
      host.fetchOnce(
        'questsRequested',
        serverId,
        () => api.fetchQuests(serverId),
        (s, list) => setQuests(s, serverId, list.quests),
      ),
    addQuest: async (serverId, title) =>
      void (await answer(api.addQuest(serverId, title), (s, list) => setQuests(s, serverId, list.quests))),
    setQuestDone: async (questId, done) => void (await questsAnswer(api.patchQuest(questId, { done }))),
    renameQuest: async (questId, title) => void (await questsAnswer(api.patchQuest(questId, { title }))),
    removeQuest: async (questId) => {
      await answer(api.removeQuest(questId), (s, list) => {
        const first = list.quests[0];
        return first ? setQuests(s, first.serverId, list.quests) : removeQuestEverywhere(s, questId);
      });
    },
    clearDoneQuests: async (serverId) =>
      void (await answer(api.clearDoneQuests(serverId), (s, list) => setQuests(s, serverId, list.quests))),
  };
}
