import type {
  Authority,
  BanEntry,
  ChannelKind,
  LocalMessage,
  ModerationAction,
  MoveDirection,
  OwnStatus,
  PresenceStatus,
  Quest,
  RoleInput,
  RolePatch,
  Server,
  VoiceRoom,
} from '../model';
import type { FriendTarget } from '../net/api';
import type { CallActions } from './call/actions';
import type { FriendState } from './types';

/**
 * The actions and queries the session store offers views. REST-backed
 * actions change nothing until the answer arrives and reject with the
 * failure (ApiError) unchanged; queries read the latest snapshot.
 */
export interface CoreActions {
  // Session
  login(email: string, password: string): Promise<void>;
  register(name: string, email: string, password: string, invite?: string): Promise<void>;
  logout(): Promise<void>;

  // Navigation
  selectServer(serverId: string): void;
  /** A text channel id, a voice room id or "quests". */
  viewChannel(channelId: string): void;
  openHome(): void;
  selectDm(dmId: string): void;
  openFriends(): void;
  openServerSettings(serverId: string | null): void;
  openProfile(userId: string, x: number, y: number): void;
  closeProfile(): void;
  getServer(serverId: string): Server | null;
  getRoom(roomId: string): { server: Server; room: VoiceRoom } | null;

  // Servers, channels, roles
  createServer(name: string): Promise<Server>;
  joinServer(inviteCode: string): Promise<Server>;
  leaveServer(serverId: string): Promise<void>;
  reorderServers(serverIds: string[]): Promise<void>;
  renameServer(serverId: string, name: string): Promise<void>;
  regenerateInvite(serverId: string): Promise<void>;
  uploadServerIcon(serverId: string, image: Blob): Promise<void>;
  createCategory(serverId: string, name: string): Promise<void>;
  createChannel(serverId: string, kind: ChannelKind, name: string, categoryId: string | null): Promise<void>;
  moveChannel(kind: ChannelKind, channelId: string, direction: MoveDirection): Promise<void>;
  moveChannelToCategory(kind: ChannelKind, channelId: string, categoryId: string | null): Promise<void>;
  moveCategory(categoryId: string, direction: MoveDirection): Promise<void>;
  deleteCategory(categoryId: string): Promise<void>;
  createRole(serverId: string, input: RoleInput): Promise<void>;
  updateRole(roleId: string, patch: RolePatch): Promise<void>;
  deleteRole(roleId: string): Promise<void>;
  moveRole(roleId: string, direction: MoveDirection): Promise<void>;
  setMemberRoles(serverId: string, userId: string, roleIds: string[]): Promise<void>;
  moderate(
    serverId: string,
    targetId: string,
    action: ModerationAction,
    roomId: string | null,
  ): Promise<void>;
  loadBans(serverId: string): Promise<BanEntry[]>;
  unban(serverId: string, userId: string): Promise<void>;
  roleCtxIn(serverId: string): Authority | null;
  canIn(serverId: string, bit: number): boolean;
  canActOnIn(serverId: string, userId: string): boolean;

  // Chat
  getMessages(channelId: string): readonly LocalMessage[];
  ensureHistory(channelId: string): Promise<void>;
  sendMessage(channelId: string, text: string): boolean;

  // Presence
  isOnline(userId: string): boolean;
  statusOf(userId: string): PresenceStatus;
  setMyStatus(status: OwnStatus): void;

  // Account
  updateAvatar(image: Blob): Promise<void>;
  updateName(name: string): Promise<void>;

  // Friends and conversations
  openDmWith(userId: string): Promise<void>;
  friendStateOf(userId: string): FriendState;
  sendFriendRequest(target: FriendTarget): Promise<void>;
  acceptFriend(linkId: string): Promise<void>;
  removeFriend(linkId: string): Promise<void>;

  // Missions
  questsOf(serverId: string): readonly Quest[];
  ensureQuests(serverId: string): Promise<void>;
  addQuest(serverId: string, title: string): Promise<void>;
  setQuestDone(questId: string, done: boolean): Promise<void>;
  renameQuest(questId: string, title: string): Promise<void>;
  removeQuest(questId: string): Promise<void>;
  clearDoneQuests(serverId: string): Promise<void>;
}

/** Everything a view can do with the session. */
export type SessionActions = CoreActions & CallActions;
