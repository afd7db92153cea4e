// The call's answers to gateway frames: everyone's voice states, moderation
// of the own call, and who watches the own stream.
import type { ServerFrameOf, VoiceState } from '../../model';
import { removeServer } from '../reducers/servers';
import type { CallActions } from './actions';
import { publishVoiceState, setCall, updateCall, type CallContext } from './context';
import { upsertVoiceState, withViewers, type CallState } from './fields';

type Moderation = ServerFrameOf<'moderation'>['d'];
type StreamViewer = ServerFrameOf<'stream:viewer'>['d'];

export function onVoiceState(ctx: CallContext, vs: VoiceState): void {
  const { engine } = ctx;
  const s = ctx.getState();
  const self = s.user?.id ?? null;
  // While in voice the own entry is kept locally.
  if (vs.userId === self && engine.connected) return;
  const prev = s.call.voiceStateByUser[vs.userId];
  const own = s.call.connectedRoomId;
  if (own && vs.roomId === own && vs.sharing && !prev?.sharing && vs.userId !== self) ctx.sounds.liveStart();
  let watching = s.call.watchingIds;
  if (prev?.sharing && (!vs.sharing || vs.roomId !== prev.roomId) && engine.isWatching(vs.userId)) {
    // No "stream:watch" here: the stream is gone, not abandoned.
    engine.watchStream(vs.userId, false);
    watching = engine.watchedIds;
  }
  updateCall(ctx, (c) => {
    let next: CallState = { ...c, watchingIds: watching };
    if (vs.roomId !== c.connectedRoomId && vs.userId in c.viewersById) {
      const viewers = { ...c.viewersById };
      delete viewers[vs.userId];
      next = withViewers(next, viewers);
    }
    return { ...next, voiceStateByUser: upsertVoiceState(c.voiceStateByUser, vs) };
  });
}

async function forceMute(ctx: CallContext, flag: boolean): Promise<void> {
  setCall(ctx, { selfMuted: flag });
  if (flag) ctx.sounds.mute();
  else ctx.sounds.unmute();
  await ctx.engine.setMuted(flag);
  publishVoiceState(ctx, { muted: flag });
}

export function onModeration(ctx: CallContext, actions: CallActions, d: Moderation): void {
  switch (d.action) {
    case 'move':
      if (d.roomId) void actions.joinRoom(d.roomId).catch(() => undefined);
      return;
    case 'disconnect':
      void actions.leaveRoom();
      return;
    case 'mute':
      void forceMute(ctx, true);
      return;
    case 'unmute':
      void forceMute(ctx, false);
      return;
    case 'kick':
      if (ctx.engine.roomId) void actions.leaveRoom();
      ctx.update((s) => removeServer(s, d.serverId));
      return;
    default: {
      const never: never = d.action;
      return never;
    }
  }
}

export function onStreamViewer(ctx: CallContext, d: StreamViewer): void {
  if (d.sharerId !== ctx.getState().user?.id) return;
  if (d.watching) ctx.sounds.viewerJoin();
  else ctx.sounds.viewerLeave();
  updateCall(ctx, (c) => {
    const viewers = { ...c.viewersById };
    if (d.watching) viewers[d.viewerId] = d.viewerName;
    else delete viewers[d.viewerId];
    return withViewers(c, viewers);
  });
}
