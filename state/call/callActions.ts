// The call's actions, as views call them through the store.
import type { Keybind } from '../../voice/keybinds';
import { KEYBINDS_KEY } from '../../voice/keybinds';
import { participantsOf } from '../selectors';
import type { CallActions } from './actions';
import { publishVoiceState, setCall, updateCall, type CallContext } from './context';
import { withViewers } from './fields';

async function toggleMute(ctx: CallContext): Promise<void> {
  const { engine, sounds } = ctx;
  const c = ctx.getState().call;
  if (c.selfDeafened) {
    setCall(ctx, { selfDeafened: false, selfMuted: false });
    sounds.undeafen();
    await engine.setDeafened(false);
    await engine.setMuted(false);
    publishVoiceState(ctx, { muted: false, deafened: false });
    return;
  }
  const muted = !c.selfMuted;
  setCall(ctx, { selfMuted: muted });
  if (muted) sounds.mute();
  else sounds.unmute();
  await engine.setMuted(muted);
  publishVoiceState(ctx, { muted });
}

async function toggleDeafen(ctx: CallContext): Promise<void> {
  const on = !ctx.getState().call.selfDeafened;
  setCall(ctx, { selfDeafened: on, selfMuted: on });
  if (on) ctx.sounds.deafen();
  else ctx.sounds.undeafen();
  await ctx.engine.setDeafened(on);
  await ctx.engine.setMuted(on);
  publishVoiceState(ctx, { muted: on, deafened: on });
}

async function toggleScreenShare(ctx: CallContext): Promise<void> {
  const { engine } = ctx;
  if (engine.localSharing) {
    await engine.stopScreenShare();
    updateCall(ctx, (c) => ({ ...withViewers(c, {}), sharing: false }));
    publishVoiceState(ctx, { sharing: false });
    return;
  }
  ctx.platform.focusWindow();
  if (await engine.startScreenShare()) {
    setCall(ctx, { sharing: true });
    publishVoiceState(ctx, { sharing: true });
  }
}

/** @param hotkeys the system-wide registrations, renewed after a binding changed. */
export function callActions(
  ctx: CallContext,
  hotkeys: { registerHotkeys(): void; hold(held: boolean): void },
): CallActions {
  const { engine } = ctx;
  return {
    joinRoom: async (roomId) => {
      ctx.viewChannel(roomId);
      if (engine.roomId === roomId || ctx.getState().call.joiningRoomId) return;
      setCall(ctx, { joiningRoomId: roomId });
      try {
        await engine.join(roomId);
      } finally {
        setCall(ctx, { joiningRoomId: null });
      }
    },
    leaveRoom: () => engine.leave(),
    toggleMute: () => toggleMute(ctx),
    toggleDeafen: () => toggleDeafen(ctx),
    toggleScreenShare: () => toggleScreenShare(ctx),
    switchShareSource: async () => {
      ctx.platform.focusWindow();
      const sharing = await engine.switchScreenShareSource();
      setCall(ctx, { sharing });
      publishVoiceState(ctx, { sharing });
    },
    dismissShareLost: () => setCall(ctx, { shareLost: false }),
    toggleCamera: async () => {
      const on = await engine.setCameraEnabled(!engine.localCameraOn);
      setCall(ctx, { cameraOn: on });
    },
    watchStream: (sharerId, watching) => {
      engine.watchStream(sharerId, watching);
      setCall(ctx, { watchingIds: engine.watchedIds });
      ctx.send({ t: 'stream:watch', d: { sharerId, watching } });
    },
    participantsOf: (roomId) => participantsOf(ctx.getState(), roomId),
    cameraTrackOf: (id) => engine.cameraTrackOf(id),
    screenTrackOf: (id) => engine.screenTrackOf(id),
    screenStatsOf: (id) => engine.screenStatsOf(id),
    setAudioDevice: (kind, id) => engine.setAudioDevice(kind, id),
    getUserVolume: (id) => engine.getUserVolume(id),
    setUserVolume: (id, v) => engine.setUserVolume(id, v),
    getStreamVolume: (id) => engine.getStreamVolume(id),
    setStreamVolume: (id, v) => engine.setStreamVolume(id, v),
    enableAudio: () => engine.unblockAudio(),
    setNoiseMode: async (mode) => {
      setCall(ctx, { noiseMode: mode });
      await engine.setNoiseMode(mode);
    },
    setMicGate: async (settings) => {
      setCall(ctx, { micGate: settings });
      await engine.setGateSettings(settings);
    },
    setKeybind: (action, binding) => {
      const next: Record<string, Keybind> = { ...ctx.getState().call.keybinds };
      if (binding) next[action] = binding;
      else delete next[action];
      try {
        ctx.prefs.set(KEYBINDS_KEY, JSON.stringify(next));
      } catch {
        // kept for this session only
      }
      setCall(ctx, { keybinds: next });
      hotkeys.registerHotkeys();
    },
    holdHotkeys: (held) => hotkeys.hold(held),
  };
}
