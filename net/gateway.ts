import {
  decodeServerFrame,
  encodeClientFrame,
  type ClientFrame,
  type ClientFrameInput,
  type FriendLists,
  type ReadyPayload,
  type ServerFrame,
  type ServerFrameOf,
  type VoiceState,
} from '../model';
import { gatewayUrl } from './config';
import { reportLater } from './report';
import { TokenStore } from './tokenStore';

// One live WebSocket to the backend's gateway per window, kept up for as long
// as the owner wants it: hello with the stored token, heartbeats with a single
// pong deadline, and reconnection with growing, jittered delays. Frames are
// validated and handed to at most one named handler each; the client itself
// interprets nothing but "ready" and "pong".

export const PONG_DEADLINE_MS = 15_000;
export const FIRST_RECONNECT_DELAY_MS = 1_000;
export const MAX_RECONNECT_DELAY_MS = 30_000;
export const JITTER_MIN = 0.85;
export const JITTER_SPAN = 0.3;
/**
 * A backend announcing a period of 0 (or nonsense) must not make the page
 * ping in a tight loop; no sane period is shorter than this.
 */
export const MIN_HEARTBEAT_MS = 1_000;
/**
 * Timers hold at most 2^31 - 1 ms; a longer period overflows and fires almost
 * at once, which would turn an absurdly long period into a tight ping loop.
 */
export const MAX_TIMER_MS = 2 ** 31 - 1;

export type GatewayStatus = 'offline' | 'connecting' | 'connected';

export interface GatewayHandlers {
  status: (status: GatewayStatus) => void;
  ready: (payload: ReadyPayload) => void;
  message: (d: ServerFrameOf<'message:new'>['d']) => void;
  presence: (d: ServerFrameOf<'presence:update'>['d']) => void;
  voiceState: (state: VoiceState) => void;
  serverCreated: (d: ServerFrameOf<'server:created'>['d']) => void;
  serverUpdated: (d: ServerFrameOf<'server:updated'>['d']) => void;
  dmChannel: (d: ServerFrameOf<'dm:channel'>['d']) => void;
  questsUpdate: (d: ServerFrameOf<'quests:update'>['d']) => void;
  friendsUpdate: (lists: FriendLists) => void;
  memberJoined: (d: ServerFrameOf<'server:member_joined'>['d']) => void;
  streamViewer: (d: ServerFrameOf<'stream:viewer'>['d']) => void;
  moderation: (d: ServerFrameOf<'moderation'>['d']) => void;
  serverError: (d: ServerFrameOf<'error'>['d']) => void;
}
export type GatewayHandlerName = keyof GatewayHandlers;

/** The part of a WebSocket the client uses; both the DOM's and `ws`'s fit. */
export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}
export type SocketConstructor = new (url: string) => SocketLike;

/** Where the wake signals come from: the window ("focus", "online"). */
export interface WakeSource {
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface GatewayDeps {
  WebSocket?: SocketConstructor;
  url?: () => string;
  token?: () => string | null;
  /** Uniform in [0, 1); drives the reconnection jitter. */
  random?: () => number;
  /** Milliseconds since the epoch. */
  now?: () => number;
  wakeSource?: WakeSource | null;
}

const OPEN = 1;
const CLOSED = 3;
const WAKE_EVENTS = ['focus', 'online'] as const;

type Timer = ReturnType<typeof setTimeout>;

export class GatewayClient {
  private ws: SocketLike | null = null;
  private stopped = true;
  private attempts = 0;
  private reconnectTimer: Timer | null = null;
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null;
  private pongTimer: Timer | null = null;
  private readonly handlers: Partial<GatewayHandlers> = {};
  private rtt = 0;
  private currentStatus: GatewayStatus = 'offline';

  private readonly Socket: SocketConstructor;
  private readonly getUrl: () => string;
  private readonly getToken: () => string | null;
  private readonly random: () => number;
  private readonly now: () => number;
  private readonly wakeSource: WakeSource | null;
  private readonly wake = () => this.onWake();

  constructor(deps: GatewayDeps = {}) {
    this.Socket = deps.WebSocket ?? (globalThis.WebSocket as unknown as SocketConstructor);
    this.getUrl = deps.url ?? gatewayUrl;
    this.getToken = deps.token ?? (() => TokenStore.get());
    this.random = deps.random ?? Math.random;
    this.now = deps.now ?? Date.now;
    this.wakeSource =
      deps.wakeSource !== undefined
        ? deps.wakeSource
        : ((globalThis as { window?: WakeSource }).window ?? null);
  }

  /** Registers the one callback for `name`, replacing any earlier one; undefined removes it. */
  on<K extends GatewayHandlerName>(name: K, callback: GatewayHandlers[K] | undefined): void {
    if (callback) this.handlers[name] = callback;
    else delete this.handlers[name];
  }

  get status(): GatewayStatus {
    return this.currentStatus;
  }

  /** Last ping round trip in milliseconds: 0 until measured, at least 1 after. */
  get wsRttMs(): number {
    return this.rtt;
  }

  get isReady(): boolean {
    return this.currentStatus === 'connected' && this.ws !== null && this.ws.readyState === OPEN;
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    this.attempts = 0;
    for (const type of WAKE_EVENTS) this.wakeSource?.addEventListener(type, this.wake);
    this.connect();
  }

  stop(): void {
    this.stopped = true;
    for (const type of WAKE_EVENTS) this.wakeSource?.removeEventListener(type, this.wake);
    this.cancelReconnect();
    this.clearHeartbeat();
    const ws = this.ws;
    this.ws = null;
    if (ws) closeQuietly(ws);
    this.setStatus('offline');
  }

  /**
   * Sends one frame when the connection is ready and says whether it did.
   * Nothing is queued: a frame offered while not ready is dropped.
   */
  send(frame: ClientFrame | ClientFrameInput): boolean {
    if (!this.isReady || !this.ws) return false;
    try {
      this.ws.send(encodeClientFrame(frame));
      return true;
    } catch {
      return false;
    }
  }

  private connect(): void {
    const token = this.getToken();
    if (this.stopped || !token) return;
    this.setStatus('connecting');
    let ws: SocketLike;
    try {
      ws = new this.Socket(this.getUrl());
    } catch {
      // A URL the platform refuses fails like a connection that closed at once.
      this.ws = null;
      this.setStatus('offline');
      if (!this.stopped) this.scheduleReconnect();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      if (this.ws !== ws) return;
      try {
        ws.send(encodeClientFrame({ t: 'hello', d: { token } }));
      } catch {
        // The close that follows a failed send drives the reconnection.
      }
    };
    ws.onmessage = (ev) => {
      if (this.ws !== ws || typeof ev.data !== 'string') return;
      const frame = decodeServerFrame(ev.data);
      if (frame) this.dispatch(frame);
    };
    ws.onclose = () => this.onSocketClosed(ws);
    ws.onerror = null;
  }

  private onSocketClosed(ws: SocketLike): void {
    // A replaced or deliberately dropped socket no longer speaks for the client.
    if (this.ws !== ws) return;
    this.ws = null;
    this.clearHeartbeat();
    this.setStatus('offline');
    if (!this.stopped) this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    this.cancelReconnect();
    const nominal = Math.min(MAX_RECONNECT_DELAY_MS, FIRST_RECONNECT_DELAY_MS * 2 ** this.attempts);
    this.attempts += 1;
    // Whole milliseconds, rounded down so the stretch stays below +15 %.
    const delay = Math.floor(nominal * (JITTER_MIN + JITTER_SPAN * this.random()));
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, delay);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private onWake(): void {
    if (this.stopped) return;
    if (this.ws && this.ws.readyState !== CLOSED) return;
    this.attempts = 0;
    this.cancelReconnect();
    this.connect();
  }

  private dispatch(frame: ServerFrame): void {
    switch (frame.t) {
      case 'ready':
        this.attempts = 0;
        this.setStatus('connected');
        this.startHeartbeat(frame.d.heartbeatIntervalMs);
        this.call('ready', frame.d);
        return;
      case 'pong':
        this.rtt = Math.max(1, Math.round(this.now() - frame.d.t));
        if (this.pongTimer !== null) clearTimeout(this.pongTimer);
        this.pongTimer = null;
        return;
      case 'message:new':
        return this.call('message', frame.d);
      case 'presence:update':
        return this.call('presence', frame.d);
      case 'voice:state':
        return this.call('voiceState', frame.d);
      case 'server:created':
        return this.call('serverCreated', frame.d);
      case 'server:updated':
        return this.call('serverUpdated', frame.d);
      case 'dm:channel':
        return this.call('dmChannel', frame.d);
      case 'friends:update':
        return this.call('friendsUpdate', frame.d);
      case 'quests:update':
        return this.call('questsUpdate', frame.d);
      case 'server:member_joined':
        return this.call('memberJoined', frame.d);
      case 'moderation':
        return this.call('moderation', frame.d);
      case 'stream:viewer':
        return this.call('streamViewer', frame.d);
      case 'error':
        return this.call('serverError', frame.d);
      default:
        return assertNever(frame);
    }
  }

  private startHeartbeat(period: number): void {
    this.clearHeartbeat();
    this.heartbeat();
    this.heartbeatTimer = setInterval(
      () => this.heartbeat(),
      Math.min(MAX_TIMER_MS, Math.max(MIN_HEARTBEAT_MS, period)),
    );
  }

  private heartbeat(): void {
    const ws = this.ws;
    if (!ws || ws.readyState !== OPEN) return;
    try {
      ws.send(encodeClientFrame({ t: 'ping', d: { t: this.now() } }));
    } catch {
      return;
    }
    // Only the oldest unanswered ping holds a deadline, so a silent peer is
    // dropped 15 s after it went quiet however often we ping.
    if (this.pongTimer !== null) return;
    this.pongTimer = setTimeout(() => {
      this.pongTimer = null;
      if (this.ws !== ws) return;
      // A dead peer may never complete a closing handshake, so the socket is
      // let go at once instead of waiting for its close event.
      closeQuietly(ws);
      this.onSocketClosed(ws);
    }, PONG_DEADLINE_MS);
  }

  private clearHeartbeat(): void {
    if (this.heartbeatTimer !== null) clearInterval(this.heartbeatTimer);
    if (this.pongTimer !== null) clearTimeout(this.pongTimer);
    this.heartbeatTimer = null;
    this.pongTimer = null;
  }

  private setStatus(status: GatewayStatus): void {
    this.currentStatus = status;
    this.call('status', status);
  }

  private call<K extends GatewayHandlerName>(name: K, payload: Parameters<GatewayHandlers[K]>[0]): void {
    const handler = this.handlers[name] as ((p: typeof payload) => void) | undefined;
    if (!handler) return;
    try {
      handler(payload);
    } catch (err) {
      // A faulty handler must not leave the connection half updated.
      reportLater(err);
    }
  }
}

function closeQuietly(ws: SocketLike): void {
  try {
    ws.close();
  } catch {
    // Already closing or closed.
  }
}

function assertNever(x: never): never {
  throw new Error(`unhandled frame ${JSON.stringify(x)}`);
}
