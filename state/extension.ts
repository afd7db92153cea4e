/**
 * Store extensions: how the call state (and anything else that grows the
 * session) plugs into SessionStore without editing the store's files.
 *
 * State. An extension's fields live under `snapshot.call`. The base
 * `CallSlice` below holds only what the store itself reads: the tray rule
 * (connectedRoomId, selfMuted, selfDeafened) and leaveServer (connectedRoomId).
 * Add fields with module augmentation from your own file, e.g. state/call.ts:
 *
 *     declare module './extension' {
 *       interface CallSlice { joiningRoomId: string | null; voiceStateByUser: ... }
 *       interface ExtensionActions { joinRoom(roomId: string): Promise<void>; leaveRoom(): Promise<void>; ... }
 *     }
 *
 * and give their start values from `initialCall()`. Views then read
 * `useSession(s => s.call.selfMuted)` and call `useSessionActions().joinRoom(id)`.
 *
 * Life cycle, in order:
 * 1. `new SessionStore({ extensions: [callExtension(...)] })` calls
 *    `initialCall()` of each extension (merged into `snapshot.call` over the
 *    base defaults), then `setup(ctx)` once; the hooks it returns are kept.
 * 2. `hooks.actions` are merged into `store.actions` (later extensions win);
 *    `ctx.actions` is that same object, so an extension can call the core's
 *    `viewChannel` or another extension's action, always on the latest state.
 * 3. `hooks.gateway` handlers (voiceState, moderation, streamViewer) are
 *    registered on the store's one GatewayClient; several extensions may
 *    handle the same frame, called in order.
 * 4. `store.start()` calls `hooks.start()` (timers such as the 2 s latency
 *    poll) and then runs the start-up restore.
 * 5. On every "ready" the core reducer runs first (servers, dms, friends,
 *    presence, defaults, presence:set), then `hooks.onReady(payload)`: take
 *    `payload.voiceStates` and re-announce the own room there.
 * 6. Every gateway status change is applied to `gatewayStatus` first, then
 *    `hooks.onGatewayStatus(status)` is called.
 * 7. The tray status is derived by the store from `call.connectedRoomId`,
 *    `call.selfMuted`, `call.selfDeafened`: just update those fields with
 *    `ctx.updateCall` and the store calls the platform's setTrayStatus.
 * 8. `leaveServer` and `logout` call `hooks.leaveVoice()` when the own room
 *    must be left (logout: always, before stopping the gateway; its failure
 *    is ignored). After logout the store resets the three base fields to
 *    none/false and then applies `hooks.resetCall(call)` for the rest.
 * 9. `store.dispose()` calls `hooks.dispose()`.
 *
 * Rules: reducers must be immutable (return new objects, never mutate the
 * snapshot); everything runs on the page's one thread, so read the latest
 * state with `ctx.getState()` inside callbacks instead of capturing it.
 * A moderation "kick" removes a server with `ctx.update(s => removeServer(s, id))`
 * (state/reducers/servers.ts).
 */
import type { ClientFrame, ClientFrameInput, ReadyPayload } from '../model';
import type {
  GatewayHandlers,
  GatewayStatus,
  StoreGateway,
  StorePlatform,
  StorePrefs,
  StoreSounds,
} from './ports';
import type { CoreActions } from './actions';
import type { SessionState } from './types';

/** The call fields the store itself reads (tray rule, leaveServer, logout). */
export interface CallBase {
  /** Voice room the voice engine is connected to. */
  connectedRoomId: string | null;
  selfMuted: boolean;
  selfDeafened: boolean;
}

/** Fields of `snapshot.call`; extended by module augmentation (see above). */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface CallSlice extends CallBase {}

/** Actions added by extensions; extended by module augmentation (see above). */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface ExtensionActions {}

export type SessionActions = CoreActions & ExtensionActions;

/** Start values of the base fields; extensions give the rest from `initialCall()`. */
export const BASE_CALL: Readonly<CallBase> = Object.freeze({
  connectedRoomId: null,
  selfMuted: false,
  selfDeafened: false,
});

/** Gateway frames the core store leaves to extensions. */
export type ExtensionGatewayHandlers = Partial<
  Pick<GatewayHandlers, 'voiceState' | 'moderation' | 'streamViewer'>
>;

export interface ExtensionContext {
  /** The latest snapshot. */
  getState(): SessionState;
  /** Replaces `snapshot.call` with the updater's result and publishes. */
  updateCall(fn: (call: CallSlice, state: SessionState) => CallSlice): void;
  /** Replaces the whole snapshot (for effects outside `call`, e.g. a kick). */
  update(fn: (state: SessionState) => SessionState): void;
  /** Offers a frame to the gateway; false when it is not ready (the frame is lost). */
  send(frame: ClientFrame | ClientFrameInput): boolean;
  readonly gateway: StoreGateway;
  readonly platform: StorePlatform;
  readonly sounds: StoreSounds;
  readonly prefs: StorePrefs;
  readonly now: () => number;
  /** Every action of the store, the extensions' included. */
  readonly actions: SessionActions;
}

export interface ExtensionHooks {
  gateway?: ExtensionGatewayHandlers;
  actions?: Partial<ExtensionActions>;
  start?(): void;
  onReady?(payload: ReadyPayload): void;
  onGatewayStatus?(status: GatewayStatus): void;
  leaveVoice?(): Promise<void> | void;
  resetCall?(call: CallSlice): CallSlice;
  dispose?(): void;
}

export interface StoreExtension {
  readonly name: string;
  initialCall?(): Partial<CallSlice>;
  setup(ctx: ExtensionContext): ExtensionHooks;
}
