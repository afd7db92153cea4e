// Platform inside the desktop host: every operation becomes a call over the
// page-to-host channel (QWebChannel object "host"). Calls answer
// asynchronously with {ok, value} or {ok: false, error}; the host pushes
// shortcut and download events as {name, payload} objects.
import {
  DRAG_AREA_ATTR,
  type HostStore,
  type JsonValue,
  type Platform,
  type TrayStatus,
  type UpdateOffer,
  type UpdateProgress,
  type WindowLabel,
} from './types';

export class HostError extends Error {
  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
    this.name = 'HostError';
  }
}

export interface HostEvent {
  name: string;
  payload: Record<string, unknown>;
}

/**
 * Every host command this page sends. The host keeps its own table of what
 * it accepts; an end-to-end test checks that each name here is in it.
 */
export const PAGE_HOST_COMMANDS = [
  'set_tray_status',
  'toggle_overlay',
  'window.minimize',
  'window.toggle_maximize',
  'window.close',
  'window.set_focus',
  'window.start_dragging',
  'shortcut.is_registered',
  'shortcut.register',
  'shortcut.unregister',
  'notification.is_permission_granted',
  'notification.request_permission',
  'notification.show',
  'store.load',
  'store.entries',
  'store.get',
  'store.set',
  'store.delete',
  'store.save',
  'updater.check',
  'updater.download_and_install',
  'process.restart',
  'app.version',
] as const;

export type HostCommand = (typeof PAGE_HOST_COMMANDS)[number];

/** Transport to the host; tests substitute an in-memory one. */
export interface HostChannel {
  call(command: HostCommand, args?: Record<string, unknown>): Promise<unknown>;
  onEvent(listener: (event: HostEvent) => void): void;
}

interface HostReply {
  ok?: boolean;
  value?: unknown;
  error?: string;
  /** Set when the answer follows later as the event "reply" with this number. */
  pending?: number;
}

interface QtHostObject {
  invoke(command: string, args: Record<string, unknown>, done: (reply: HostReply) => void): void;
  hostEvent: { connect(fn: (event: HostEvent) => void): void };
}

type QWebChannelCtor = new (
  transport: unknown,
  ready: (channel: { objects: Record<string, unknown> }) => void,
) => unknown;

/** What the host injects into every page it serves. */
interface HostGlobals {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: QWebChannelCtor;
  __velicorHost?: { label?: unknown };
}

export function hostBridgePresent(g: unknown): boolean {
  const h = g as HostGlobals;
  return typeof h.QWebChannel === 'function' && !!h.qt?.webChannelTransport;
}

function readLabel(g: unknown): WindowLabel {
  const label = (g as HostGlobals).__velicorHost?.label;
  return label === 'overlay' ? 'overlay' : 'main';
}

export function connectQtChannel(g: unknown): HostChannel {
  const h = g as HostGlobals;
  const listeners: Array<(e: HostEvent) => void> = [];
  // Host commands that take a while (the updater's) answer {pending: n} at
  // once and their real reply later, as the event "reply" carrying n.
  const waiting = new Map<number, (reply: HostReply) => void>();
  const ready = new Promise<QtHostObject>((resolve) => {
    const Ctor = h.QWebChannel as QWebChannelCtor;
    new Ctor(h.qt?.webChannelTransport, (channel) => resolve(channel.objects.host as QtHostObject));
  });
  void ready.then((host) =>
    host.hostEvent.connect((e) => {
      if (e.name === 'reply') {
        const n = e.payload.pending;
        const done = typeof n === 'number' ? waiting.get(n) : undefined;
        if (done) {
          waiting.delete(n as number);
          done(e.payload as HostReply);
        }
        return;
      }
      for (const l of listeners) l(e);
    }),
  );
  return {
    call: (command, args = {}) =>
      ready.then(
        (host) =>
          new Promise<unknown>((resolve, reject) => {
            const settle = (reply: HostReply) => {
              if (reply && reply.ok) resolve(reply.value ?? null);
              else reject(new HostError(command, reply?.error ?? 'o aplicativo não respondeu'));
            };
            host.invoke(command, args, (reply) => {
              if (reply && typeof reply.pending === 'number' && reply.ok === undefined) {
                waiting.set(reply.pending, settle);
              } else {
                settle(reply);
              }
            });
          }),
      ),
    onEvent: (l) => listeners.push(l),
  };
}

/** Percent for the download progress: whole numbers, halves upward, capped at 100. */
export function progressPercent(received: number, total: number): number | null {
  if (!total) return null;
  return Math.min(100, Math.floor((received / total) * 100 + 0.5));
}

export interface DesktopEnv {
  label?: WindowLabel;
  /** The page's own notification permission (undecided until asked). */
  notificationPermission?: () => NotificationPermission | undefined;
  /** Document whose drag areas move the window; omitted in unit tests of other operations. */
  document?: Pick<Document, 'addEventListener'>;
}

interface PendingUpdate {
  version: string;
  [k: string]: unknown;
}

function asUpdate(value: unknown): PendingUpdate | null {
  if (value && typeof value === 'object' && typeof (value as { version?: unknown }).version === 'string') {
    return value as PendingUpdate;
  }
  return null;
}

/** True when a press on `target` should move the window. */
export function isDragPress(target: unknown): boolean {
  const el = target as { hasAttribute?: (name: string) => boolean } | null;
  // Only the marked element itself counts: a press on an unmarked child
  // (button, link, field or plain text) never starts a move.
  return !!el && typeof el.hasAttribute === 'function' && el.hasAttribute(DRAG_AREA_ATTR);
}

/** Two presses closer than this (in time and space) make a double press. */
const DOUBLE_PRESS_MS = 500;
const DOUBLE_PRESS_PX = 4;

export function installDragAreas(doc: Pick<Document, 'addEventListener'>, channel: HostChannel): void {
  // The window manager takes the pointer while it moves the window, so the
  // page may never see the first press's release and then reports the second
  // press as a single one; presses are paired here as well.
  let last: { t: number; x: number; y: number } | null = null;
  doc.addEventListener('mousedown', (e: MouseEvent) => {
    if (e.button !== 0 || !isDragPress(e.target)) return;
    e.preventDefault();
    const near =
      last !== null &&
      e.timeStamp - last.t <= DOUBLE_PRESS_MS &&
      Math.abs(e.screenX - last.x) <= DOUBLE_PRESS_PX &&
      Math.abs(e.screenY - last.y) <= DOUBLE_PRESS_PX;
    const double = e.detail === 2 || near;
    last = double ? null : { t: e.timeStamp, x: e.screenX, y: e.screenY };
    const command = double ? 'window.toggle_maximize' : 'window.start_dragging';
    void channel.call(command).catch(() => {});
  });
}

export function createDesktopPlatformOver(channel: HostChannel, env: DesktopEnv = {}): Platform {
  const hotkeys = new Map<string, () => void>();
  const downloads = new Map<number, (event: Record<string, unknown>) => void>();
  let nextDownload = 1;
  let pendingUpdate: PendingUpdate | null = null;

  channel.onEvent((e) => {
    if (e.name === 'shortcut') {
      const { shortcut, state } = e.payload as { shortcut?: unknown; state?: unknown };
      if (state !== 'Pressed' || typeof shortcut !== 'string') return;
      hotkeys.get(shortcut)?.();
    } else if (e.name === 'update-download') {
      const id = e.payload.id;
      if (typeof id === 'number') downloads.get(id)?.(e.payload);
    }
  });

  if (env.document) installDragAreas(env.document, channel);

  const fireAndForget = (command: HostCommand) => {
    void channel.call(command).catch(() => {});
  };

  const storeOver = (path: string): HostStore => ({
    entries: async () => {
      const v = await channel.call('store.entries', { path });
      return Array.isArray(v)
        ? (v.filter((p) => Array.isArray(p) && typeof p[0] === 'string') as Array<[string, JsonValue]>)
        : [];
    },
    get: async (key) => {
      const v = (await channel.call('store.get', { path, key })) as {
        found?: boolean;
        value?: JsonValue;
      } | null;
      return v && v.found ? (v.value ?? null) : undefined;
    },
    set: async (key, value) => {
      await channel.call('store.set', { path, key, value });
    },
    delete: async (key) => (await channel.call('store.delete', { path, key })) === true,
    save: async () => {
      await channel.call('store.save', { path });
    },
  });

  return {
    isDesktop: true,
    windowLabel: env.label ?? 'main',

    async registerGlobalHotkey(accelerator: string, action: () => void) {
      if ((await channel.call('shortcut.is_registered', { shortcut: accelerator })) === true) {
        await channel.call('shortcut.unregister', { shortcut: accelerator });
        hotkeys.delete(accelerator);
      }
      await channel.call('shortcut.register', { shortcut: accelerator });
      hotkeys.set(accelerator, action);
      return () => {
        // A later registration of the same accelerator owns the slot now.
        if (hotkeys.get(accelerator) === action) hotkeys.delete(accelerator);
        void channel.call('shortcut.unregister', { shortcut: accelerator }).catch(() => {});
      };
    },

    async setTrayStatus(status: TrayStatus) {
      await channel.call('set_tray_status', { status });
    },

    async getAppVersion() {
      try {
        const v = await channel.call('app.version');
        return typeof v === 'string' ? v : '?';
      } catch {
        return '?';
      }
    },

    async checkForUpdate(): Promise<UpdateOffer | null> {
      try {
        const found = asUpdate(await channel.call('updater.check'));
        if (!found) return null;
        pendingUpdate = found;
        return { version: found.version };
      } catch {
        return null;
      }
    },

    async installUpdate(onProgress?: UpdateProgress) {
      const update = pendingUpdate ?? asUpdate(await channel.call('updater.check'));
      if (!update) return;
      let total = 0;
      let received = 0;
      const id = nextDownload++;
      downloads.set(id, (ev) => {
        if (ev.event === 'Started') {
          const len = ev.contentLength;
          total = typeof len === 'number' && len > 0 ? len : 0;
          onProgress?.(total ? 0 : null);
        } else if (ev.event === 'Progress') {
          const chunk = ev.chunkLength;
          received += typeof chunk === 'number' ? chunk : 0;
          onProgress?.(progressPercent(received, total));
        } else if (ev.event === 'Finished') {
          onProgress?.(100);
        }
      });
      try {
        await channel.call('updater.download_and_install', { id, version: update.version });
      } finally {
        downloads.delete(id);
      }
      await channel.call('process.restart');
    },

    minimizeWindow: () => fireAndForget('window.minimize'),
    toggleMaximizeWindow: () => fireAndForget('window.toggle_maximize'),
    closeWindow: () => fireAndForget('window.close'),
    focusWindow: () => fireAndForget('window.set_focus'),

    async toggleOverlay() {
      await channel.call('toggle_overlay');
    },

    async notify(title: string, body: string) {
      try {
        const state = env.notificationPermission?.();
        let granted =
          state === 'granted' || state === 'denied'
            ? state === 'granted'
            : (await channel.call('notification.is_permission_granted')) === true;
        if (!granted) granted = (await channel.call('notification.request_permission')) === 'granted';
        if (granted) await channel.call('notification.show', { title, body });
      } catch {
        // Notifications are best effort.
      }
    },

    async openStore(name: string) {
      await channel.call('store.load', { path: name });
      return storeOver(name);
    },
  };
}

export function createDesktopPlatform(g: unknown): Platform {
  const w = g as { document?: Document; Notification?: { permission?: NotificationPermission } };
  return createDesktopPlatformOver(connectQtChannel(g), {
    label: readLabel(g),
    notificationPermission: () => w.Notification?.permission,
    document: w.document,
  });
}
