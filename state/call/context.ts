// What every part of the call works with: the store's latest state and its
// publishing, the gateway, the engine and the host. Everything runs on the
// page's one thread, so handlers read the latest state with getState()
// instead of capturing it.
import type { ClientFrame, ClientFrameInput } from '../../model';
import type { VoiceEngine } from '../../voice/engine';
import type { StorePrefs, StoreSounds } from '../ports';
import type { SessionState } from '../types';
import { upsertVoiceState, type CallState } from './fields';

/** The host features the call uses (the page's Platform fits). */
export interface CallPlatform {
  focusWindow(): void;
  toggleOverlay(): Promise<void>;
  registerGlobalHotkey(accelerator: string, action: () => void): Promise<() => void>;
}

export const noHost: CallPlatform = {
  focusWindow: () => undefined,
  toggleOverlay: async () => undefined,
  registerGlobalHotkey: async () => () => undefined,
};

export interface CallContext {
  getState(): SessionState;
  /** Replaces the snapshot and publishes. */
  update(fn: (s: SessionState) => SessionState): void;
  /** Offers a frame to the gateway; false when it is not ready (the frame is lost). */
  send(frame: ClientFrame | ClientFrameInput): boolean;
  /** The gateway's last measured round trip, in milliseconds. */
  gatewayRttMs(): number;
  /** Shows a channel or room (the store's navigation). */
  viewChannel(id: string): void;
  readonly engine: VoiceEngine;
  readonly platform: CallPlatform;
  readonly sounds: StoreSounds;
  readonly prefs: StorePrefs;
}

export function updateCall(ctx: CallContext, fn: (c: CallState) => CallState): void {
  ctx.update((s) => ({ ...s, call: fn(s.call) }));
}

export function setCall(ctx: CallContext, patch: Partial<CallState>): void {
  updateCall(ctx, (c) => ({ ...c, ...patch }));
}

/** Announces the own voice state and keeps the own entry in step. */
export function publishVoiceState(
  ctx: CallContext,
  p: { muted?: boolean; deafened?: boolean; sharing?: boolean } = {},
): void {
  const userId = ctx.getState().user?.id ?? null;
  const roomId = ctx.engine.roomId;
  if (!userId || !roomId) return;
  const call = ctx.getState().call;
  const muted = p.muted ?? call.selfMuted;
  const deafened = p.deafened ?? call.selfDeafened;
  const sharing = p.sharing ?? ctx.engine.localSharing;
  ctx.send({ t: 'voice:state', d: { muted, deafened, sharing } });
  updateCall(ctx, (c) => ({
    ...c,
    voiceStateByUser: upsertVoiceState(c.voiceStateByUser, { userId, roomId, muted, deafened, sharing }),
  }));
}
