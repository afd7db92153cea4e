// Notification preferences, the chosen status and the rule that decides
// whether an incoming chat message raises a system notification.
import type { Message, OwnStatus } from '../model';
import { defaultPrefs } from '../net/prefs';
import type { StorePrefs } from './ports';
import { isViewingDm } from './reducers/dms';
import type { SessionState } from './types';

export const NOTIFY_KEY = 'vorna.notify';
export const STATUS_KEY = 'vorna.status';
export const ACTIVE_SERVER_KEY = 'vorna.activeServerId';

export interface NotifyPrefs {
  /** Direct messages, when the conversation is not in view. */
  dms: boolean;
  /** Server channel messages, only with the window in the background. */
  servers: boolean;
}

function safeGet(prefs: StorePrefs, key: Parameters<StorePrefs['get']>[0]): string | null {
  try {
    return prefs.get(key);
  } catch {
    return null;
  }
}

export function loadNotifyPrefs(prefs: StorePrefs = defaultPrefs): NotifyPrefs {
  const out: NotifyPrefs = { dms: true, servers: true };
  const raw = safeGet(prefs, NOTIFY_KEY);
  if (raw === null) return out;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return out;
  }
  if (typeof parsed !== 'object' || parsed === null) return out;
  const rec = parsed as Record<string, unknown>;
  // A stored value that is not a boolean counts as missing.
  if (typeof rec.dms === 'boolean') out.dms = rec.dms;
  if (typeof rec.servers === 'boolean') out.servers = rec.servers;
  return out;
}

export function saveNotifyPrefs(value: NotifyPrefs, prefs: StorePrefs = defaultPrefs): void {
  try {
    prefs.set(NOTIFY_KEY, JSON.stringify({ dms: value.dms, servers: value.servers }));
  } catch {
    /* ignored: the switches read as before next time */
  }
}

export function loadOwnStatus(prefs: StorePrefs): OwnStatus {
  const raw = safeGet(prefs, STATUS_KEY);
  return raw === 'dnd' || raw === 'invisible' ? raw : 'online';
}

export interface Notification {
  title: string;
  body: string;
}

/** Whether (and how) a received message is announced by a system notification. */
export function notificationFor(
  state: SessionState,
  message: Message,
  prefs: NotifyPrefs,
  focused: boolean,
): Notification | null {
  if (!state.user || message.authorId === state.user.id) return null;
  if (state.myStatus === 'dnd') return null;
  if (state.dms.some((d) => d.id === message.channelId)) {
    if (!prefs.dms) return null;
    if (focused && isViewingDm(state, message.channelId)) return null;
    return { title: message.authorName, body: message.content };
  }
  if (!prefs.servers || focused) return null;
  for (const server of state.serverList) {
    const channel = server.textChannels.find((c) => c.id === message.channelId);
    if (channel) {
      return { title: `${message.authorName} em #${channel.name} · ${server.name}`, body: message.content };
    }
  }
  return null;
}
