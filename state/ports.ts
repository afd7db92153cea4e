// What the session store needs from the world around it. Everything here is
// injected through the store's constructor so tests hand in fakes, and so the
// store never imports the view layer: ui/session adapts the real Platform.
import type { ClientFrame, ClientFrameInput } from '../model';
import type { Api } from '../net/api';
import type { GatewayClient, GatewayHandlerName, GatewayHandlers, GatewayStatus } from '../net/gateway';
import type { PrefStore } from '../net/prefs';
import type { TokenSource } from '../net/tokenStore';
import type { SoundName } from '../voice/sounds';
import type { TrayStatus } from './types';

export type { GatewayHandlerName, GatewayHandlers, GatewayStatus };

/** The REST operations the store calls (a subset of net/api's `api`). */
export type StoreApi = Pick<
  Api,
  | 'signIn'
  | 'signUp'
  | 'signOut'
  | 'bootstrap'
  | 'createServer'
  | 'joinServer'
  | 'fetchMessages'
  | 'createCategory'
  | 'createChannel'
  | 'moveChannel'
  | 'moveChannelToCategory'
  | 'moveCategory'
  | 'deleteCategory'
  | 'reorderServers'
  | 'updateName'
  | 'createRole'
  | 'updateRole'
  | 'deleteRole'
  | 'moveRole'
  | 'setMemberRoles'
  | 'renameServer'
  | 'regenerateInvite'
  | 'loadBans'
  | 'unban'
  | 'openDm'
  | 'sendFriendRequest'
  | 'acceptFriend'
  | 'removeFriend'
  | 'fetchQuests'
  | 'addQuest'
  | 'patchQuest'
  | 'removeQuest'
  | 'clearDoneQuests'
  | 'leaveServer'
  | 'moderate'
  | 'uploadServerIcon'
  | 'updateAvatar'
>;

/** The gateway client as the store uses it (net/gateway's GatewayClient fits). */
export interface StoreGateway {
  on<K extends GatewayHandlerName>(name: K, callback: GatewayHandlers[K] | undefined): void;
  start(): void;
  stop(): void;
  send(frame: ClientFrame | ClientFrameInput): boolean;
  readonly isReady: boolean;
  readonly wsRttMs: number;
}

// Compile-time check that the real client satisfies the port.
export type _GatewayFits = GatewayClient extends StoreGateway ? true : never;

/**
 * Host features the store uses. ui/session builds this from the page's
 * Platform plus the window's focus, so state/ never imports ui/.
 */
export interface StorePlatform {
  /** Never fails (the Platform swallows its own failures). */
  notify(title: string, body: string): Promise<void> | void;
  /** May fail; the store ignores failures. */
  setTrayStatus(status: TrayStatus): Promise<void> | void;
  /** Whether the main window has the input focus right now. */
  windowFocused(): boolean;
  /** Calls `fn` each time the main window gains the input focus; returns the unsubscribe. */
  onWindowFocus(fn: () => void): () => void;
}

/** Preference access ("vorna." keys). Reads give null when missing or unreadable. */
export type StorePrefs = PrefStore;

/** The interface cues the store plays; InterfaceSounds fits. */
export type StoreSounds = Record<SoundName, () => void>;

export type StoreTokens = TokenSource;
