// The call: the voice half of the session store. It owns the page's one
// voice engine, keeps everyone's voice state, drives the own call, announces
// it on the gateway and carries the shortcut bindings. The store creates one
// and calls it at the points of the session's life named below.
import type { ReadyPayload, VoiceState } from '../../model';
import { VoiceEngine } from '../../voice/engine';
import type { KeybindAction } from '../../voice/keybinds';
import type { CallActions } from './actions';
import { callActions } from './callActions';
import { noHost, publishVoiceState, setCall, type CallContext, type CallPlatform } from './context';
import { listenToEngine } from './engineEvents';
import { signedOutCall, type CallState } from './fields';
import { onModeration, onStreamViewer, onVoiceState } from './gatewayEvents';
import { Shortcuts } from './shortcuts';

export type { CallActions } from './actions';
export type { CallPlatform } from './context';
export { initialCall, type CallState } from './fields';

export const GATEWAY_RTT_INTERVAL_MS = 2000;

export interface CallOptions {
  platform?: CallPlatform;
  /** Built from the store's preferences and sounds when not given. */
  engine?: VoiceEngine;
  /** Where in-window shortcut presses are watched; the window by default. */
  keyTarget?: EventTarget | null;
}

/** Everything the call needs from the store, the engine and host aside. */
export type CallStoreSide = Omit<CallContext, 'engine' | 'platform'>;

export class Call {
  readonly actions: CallActions;
  private readonly ctx: CallContext;
  private readonly shortcuts: Shortcuts;
  private rttTimer: ReturnType<typeof setInterval> | null = null;

  constructor(store: CallStoreSide, opts: CallOptions = {}) {
    const engine = opts.engine ?? new VoiceEngine({ prefs: store.prefs, play: (s) => store.sounds[s]() });
    this.ctx = { ...store, engine, platform: opts.platform ?? noHost };
    const keyTarget =
      opts.keyTarget !== undefined ? opts.keyTarget : typeof window === 'undefined' ? null : window;
    this.shortcuts = new Shortcuts(this.ctx, (a) => this.runShortcut(a), keyTarget);
    this.actions = callActions(this.ctx, this.shortcuts);
    listenToEngine(this.ctx);
  }

  /** At the store's start: shortcuts, and the gateway's latency while out of a call. */
  start(): void {
    this.shortcuts.start();
    const { engine } = this.ctx;
    this.rttTimer = setInterval(() => {
      if (engine.connected) return;
      const rtt = this.ctx.gatewayRttMs();
      if (this.ctx.getState().call.latencyMs !== rtt) setCall(this.ctx, { latencyMs: rtt });
    }, GATEWAY_RTT_INTERVAL_MS);
  }

  /** After the store applied a "ready": everyone's voice states, and the own room announced again. */
  onReady(payload: ReadyPayload): void {
    const byUser: Record<string, VoiceState> = {};
    for (const vs of payload.voiceStates) if (vs.roomId !== null) byUser[vs.userId] = vs;
    setCall(this.ctx, { voiceStateByUser: byUser });
    const { engine } = this.ctx;
    engine.warmUp();
    const roomId = engine.roomId;
    if (roomId) {
      this.ctx.send({ t: 'voice:join', d: { roomId } });
      publishVoiceState(this.ctx);
    }
  }

  onVoiceState = (vs: VoiceState): void => onVoiceState(this.ctx, vs);
  onModeration = (d: Parameters<typeof onModeration>[2]): void => onModeration(this.ctx, this.actions, d);
  onStreamViewer = (d: Parameters<typeof onStreamViewer>[1]): void => onStreamViewer(this.ctx, d);

  /** Leaves the own room (sign-out, leaving the room's server). */
  leave(): Promise<void> {
    return this.ctx.engine.leave();
  }

  /** The call part of a sign-out. */
  signedOut(call: CallState): CallState {
    // The engine keeps its own mute wish across calls; after a sign-out it
    // must agree with the cleared flags or the next user joins silenced.
    void this.ctx.engine.setMuted(false);
    void this.ctx.engine.setDeafened(false);
    return signedOutCall(call);
  }

  dispose(): void {
    this.shortcuts.dispose();
    if (this.rttTimer) clearInterval(this.rttTimer);
    this.rttTimer = null;
    void this.ctx.engine.leave();
  }

  private runShortcut(action: KeybindAction): void {
    if (action === 'toggleMute') void this.actions.toggleMute();
    else if (action === 'toggleDeafen') void this.actions.toggleDeafen();
    else if (action === 'toggleOverlay') void this.ctx.platform.toggleOverlay().catch(() => undefined);
  }
}
