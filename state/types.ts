import type {
  DmChannel,
  FriendLists,
  LocalMessage,
  OwnStatus,
  PresenceStatus,
  Quest,
  Server,
  UserSummary,
} from '../model';
import type { GatewayStatus } from '../net/gateway';
import type { CallState } from './call/fields';
import type { PMap } from './pmap';

/** Voice status shown by the tray icon. */
export type TrayStatus = 'idle' | 'connected' | 'muted';

export type HomeTab = 'dms' | 'friends';

/** One person in a voice room, as the views show them. */
export interface RoomParticipant {
  id: string;
  name: string;
  image: string | null;
  /** Muted or deafened. */
  muted: boolean;
  sharing: boolean;
  isSelf: boolean;
}

/** Where a profile card was asked for: the user and the screen point. */
export interface ProfileTarget {
  userId: string;
  x: number;
  y: number;
}

export type FriendState =
  { kind: 'self' } | { kind: 'friend' | 'incoming' | 'outgoing'; linkId: string } | { kind: 'none' };

export interface DirectoryEntry {
  name: string;
  image: string | null;
}
export type UserDirectory = ReadonlyMap<string, DirectoryEntry>;

/** The value shown for the missions page in `viewedChannelByServer`. */
export const QUESTS_VIEW = 'quests';

/**
 * One immutable snapshot of the signed-in session. Every change publishes a
 * new object; unchanged parts keep their identity, so selectors can compare
 * with `Object.is`.
 */
export interface SessionState {
  readonly user: UserSummary | null;
  readonly authRestoring: boolean;
  readonly serverList: readonly Server[];
  readonly activeServerId: string | null;
  /** Derived: the viewed entry of the active server. */
  readonly viewedChannelId: string | null;
  readonly myStatus: OwnStatus;
  readonly gatewayStatus: GatewayStatus;
  readonly serverSettingsId: string | null;
  /** Newest `updatedAt` first. */
  readonly dms: readonly DmChannel[];
  readonly homeOpen: boolean;
  readonly activeDmId: string | null;
  readonly homeTab: HomeTab;
  /** Derived: unread direct messages plus incoming friend requests. */
  readonly dmUnreadTotal: number;
  readonly friends: FriendLists;
  readonly profileTarget: ProfileTarget | null;

  // Internal to the store, readable by selectors.
  /** Server id -> text channel id, voice room id or QUESTS_VIEW. */
  readonly viewedChannelByServer: Readonly<Record<string, string>>;
  readonly messagesByChannel: PMap<readonly LocalMessage[]>;
  /** Others' presence; users without an entry are offline. */
  readonly presenceByUser: PMap<PresenceStatus>;
  readonly questsByServer: Readonly<Record<string, readonly Quest[]>>;
  readonly historyRequested: ReadonlySet<string>;
  readonly questsRequested: ReadonlySet<string>;
  /** Derived, rebuilt only when `serverList` or `user` change. */
  readonly userDirectory: UserDirectory;

  /** The voice half: the own call and everyone's voice states. */
  readonly call: CallState;
}
