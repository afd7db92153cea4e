// The call's answers to the voice engine's events.
import { EMPTY_SET, upsertVoiceState, withViewers } from './fields';
import { publishVoiceState, setCall, updateCall, type CallContext } from './context';

function onConnected(ctx: CallContext, roomId: string): void {
  const { engine } = ctx;
  // A switch from another room brings no `disconnected`, yet the share,
  // the camera, the watched streams, the viewers and the speakers all
  // belonged to the room that was left; take what the new room has.
  updateCall(ctx, (c) => ({
    ...withViewers(c, {}),
    connectedRoomId: roomId,
    sharing: engine.localSharing,
    cameraOn: engine.localCameraOn,
    watchingIds: engine.watchedIds,
    speakingIds: EMPTY_SET,
  }));
  ctx.send({ t: 'voice:join', d: { roomId } });
  publishVoiceState(ctx);
}

function onDisconnected(ctx: CallContext): void {
  updateCall(ctx, (c) => ({
    ...withViewers(c, {}),
    connectedRoomId: null,
    sharing: false,
    cameraOn: false,
    speakingIds: EMPTY_SET,
    watchingIds: EMPTY_SET,
  }));
  ctx.send({ t: 'voice:leave', d: {} });
  const userId = ctx.getState().user?.id;
  if (!userId) return;
  updateCall(ctx, (c) => ({
    ...c,
    voiceStateByUser: upsertVoiceState(c.voiceStateByUser, {
      userId,
      roomId: null,
      muted: false,
      deafened: false,
      sharing: false,
    }),
  }));
}

function onShareEnded(ctx: CallContext): void {
  setCall(ctx, { sharing: false, shareLost: true });
  ctx.sounds.shareStop();
  publishVoiceState(ctx, { sharing: false });
}

function onRoomChanged(ctx: CallContext): void {
  const { engine } = ctx;
  updateCall(ctx, (c) => ({
    ...c,
    sharing: engine.localSharing,
    cameraOn: engine.localCameraOn,
    roomTick: c.roomTick + 1,
  }));
}

export function listenToEngine(ctx: CallContext): void {
  const { engine } = ctx;
  engine.on('connected', (roomId) => onConnected(ctx, roomId));
  engine.on('disconnected', () => onDisconnected(ctx));
  engine.on('shareEnded', () => onShareEnded(ctx));
  engine.on('speakingChanged', (ids) => setCall(ctx, { speakingIds: ids }));
  engine.on('roomChanged', () => onRoomChanged(ctx));
  engine.on('audioBlocked', (blocked) => setCall(ctx, { audioBlocked: blocked }));
  engine.on('latency', (ms) => setCall(ctx, { latencyMs: ms }));
}
