// The call state: the voice half of the session store, installed as a store
// extension. It owns the page's one voice engine, keeps everyone's voice
// state, drives the own call, announces it on the gateway and carries the
// shortcut bindings.
import type { ReadyPayload, VoiceState } from '../model';
import type { GatewayHandlers } from './ports';
import type { CallSlice, ExtensionContext, ExtensionHooks, StoreExtension } from './extension';
import { removeServer } from './reducers/servers';
import { participantsOf } from './selectors';
import type { RoomParticipant } from './types';
import { VoiceEngine } from '../voice/engine';
import {
  isKeyBinding,
  isMouseBinding,
  isTypingTarget,
  KEYBIND_ACTIONS,
  keyMatches,
  KEYBINDS_KEY,
  parseKeybinds,
  type Keybind,
  type KeybindAction,
  type Keybinds,
} from '../voice/keybinds';
import type { LkTrack } from '../voice/room';
import { defaultPrefs, readGateSettings, readNoiseMode } from '../voice/settings';
import type { AudioDeviceKind, GateSettings, NoiseMode, StreamStats } from '../voice/types';

export const GATEWAY_RTT_INTERVAL_MS = 2000;

declare module './extension' {
  interface CallSlice {
    joiningRoomId: string | null;
    sharing: boolean;
    shareLost: boolean;
    speakingIds: ReadonlySet<string>;
    latencyMs: number;
    audioBlocked: boolean;
    cameraOn: boolean;
    watchingIds: ReadonlySet<string>;
    /** Names of the people watching the own stream. */
    myViewers: readonly string[];
    noiseMode: NoiseMode;
    micGate: GateSettings;
    keybinds: Keybinds;
    roomTick: number;
    /** Everyone in voice; only entries with a room. */
    voiceStateByUser: Readonly<Record<string, VoiceState>>;
    /** Viewer id → name of the people watching the own stream. */
    viewersById: Readonly<Record<string, string>>;
  }

  interface ExtensionActions {
    joinRoom(roomId: string): Promise<void>;
    leaveRoom(): Promise<void>;
    toggleMute(): Promise<void>;
    toggleDeafen(): Promise<void>;
    toggleScreenShare(): Promise<void>;
    switchShareSource(): Promise<void>;
    dismissShareLost(): void;
    toggleCamera(): Promise<void>;
    watchStream(sharerId: string, watching: boolean): void;
    participantsOf(roomId: string): readonly RoomParticipant[];
    cameraTrackOf(userId: string): LkTrack | undefined;
    screenTrackOf(userId: string): LkTrack | undefined;
    screenStatsOf(userId: string): Promise<StreamStats | null>;
    setAudioDevice(kind: AudioDeviceKind, deviceId: string): Promise<void>;
    getUserVolume(userId: string): number;
    setUserVolume(userId: string, volume: number): void;
    getStreamVolume(userId: string): number;
    setStreamVolume(userId: string, volume: number): void;
    enableAudio(): Promise<void>;
    setNoiseMode(mode: NoiseMode): Promise<void>;
    setMicGate(settings: GateSettings): Promise<void>;
    setKeybind(action: KeybindAction, binding: Keybind | null): void;
  }
}

/** The host features the call state uses (the page's Platform fits). */
export interface CallPlatform {
  focusWindow(): void;
  toggleOverlay(): Promise<void>;
  registerGlobalHotkey(accelerator: string, action: () => void): Promise<() => void>;
}

const noHost: CallPlatform = {
  focusWindow: () => undefined,
  toggleOverlay: async () => undefined,
  registerGlobalHotkey: async () => () => undefined,
};

export interface CallExtensionOptions {
  platform?: CallPlatform;
  /** Built from the store's preferences and sounds when not given. */
  engine?: VoiceEngine;
  /** Where in-window shortcut presses are watched; the window by default. */
  keyTarget?: EventTarget | null;
}

const EMPTY_SET: ReadonlySet<string> = new Set();

export function initialCallFields(prefs: {
  get(key: `vorna.${string}`): string | null;
}): Omit<CallSlice, 'connectedRoomId' | 'selfMuted' | 'selfDeafened'> {
  return {
    joiningRoomId: null,
    sharing: false,
    shareLost: false,
    speakingIds: EMPTY_SET,
    latencyMs: 0,
    audioBlocked: false,
    cameraOn: false,
    watchingIds: EMPTY_SET,
    myViewers: [],
    noiseMode: readNoiseMode(prefs),
    micGate: readGateSettings(prefs),
    keybinds: parseKeybinds(prefs.get(KEYBINDS_KEY)),
    roomTick: 0,
    voiceStateByUser: {},
    viewersById: {},
  };
}

function upsertVoiceState(
  map: Readonly<Record<string, VoiceState>>,
  vs: VoiceState,
): Readonly<Record<string, VoiceState>> {
  const next = { ...map };
  if (vs.roomId === null) delete next[vs.userId];
  else next[vs.userId] = vs;
  return next;
}

function withViewers(call: CallSlice, viewersById: Readonly<Record<string, string>>): CallSlice {
  return { ...call, viewersById, myViewers: Object.values(viewersById) };
}

export function callExtension(opts: CallExtensionOptions = {}): StoreExtension {
  return {
    name: 'call',
    initialCall: () => initialCallFields(defaultPrefs),
    setup: (ctx) => setupCall(ctx, opts),
  };
}

function setupCall(ctx: ExtensionContext, opts: CallExtensionOptions): ExtensionHooks {
  const platform = opts.platform ?? noHost;
  const engine =
    opts.engine ??
    new VoiceEngine({
      prefs: ctx.prefs,
      play: (s) => ctx.sounds[s](),
    });
  const keyTarget =
    opts.keyTarget !== undefined ? opts.keyTarget : typeof window === 'undefined' ? null : window;

  const update = (fn: (c: CallSlice) => CallSlice) => ctx.updateCall((c) => fn(c));
  const set = (patch: Partial<CallSlice>) => update((c) => ({ ...c, ...patch }));
  const me = () => ctx.getState().user?.id ?? null;

  // Start values that depend on the store's preferences.
  ctx.updateCall((c) => ({ ...c, ...pickPrefs(ctx) }));

  function publishVoiceState(p: { muted?: boolean; deafened?: boolean; sharing?: boolean } = {}): void {
    const userId = me();
    const roomId = engine.roomId;
    if (!userId || !roomId) return;
    const call = ctx.getState().call;
    const muted = p.muted ?? call.selfMuted;
    const deafened = p.deafened ?? call.selfDeafened;
    const sharing = p.sharing ?? engine.localSharing;
    ctx.send({ t: 'voice:state', d: { muted, deafened, sharing } });
    update((c) => ({
      ...c,
      voiceStateByUser: upsertVoiceState(c.voiceStateByUser, { userId, roomId, muted, deafened, sharing }),
    }));
  }

  async function forceMute(flag: boolean): Promise<void> {
    set({ selfMuted: flag });
    if (flag) ctx.sounds.mute();
    else ctx.sounds.unmute();
    await engine.setMuted(flag);
    publishVoiceState({ muted: flag });
  }

  // ---- engine events ----

  engine.on('connected', (roomId) => {
    // A switch from another room brings no `disconnected`, yet the share,
    // the camera, the watched streams, the viewers and the speakers all
    // belonged to the room that was left; take what the new room has.
    update((c) => ({
      ...withViewers(c, {}),
      connectedRoomId: roomId,
      sharing: engine.localSharing,
      cameraOn: engine.localCameraOn,
      watchingIds: engine.watchedIds,
      speakingIds: EMPTY_SET,
    }));
    ctx.send({ t: 'voice:join', d: { roomId } });
    publishVoiceState();
  });
  engine.on('disconnected', () => {
    update((c) => ({
      ...withViewers(c, {}),
      connectedRoomId: null,
      sharing: false,
      cameraOn: false,
      speakingIds: EMPTY_SET,
      watchingIds: EMPTY_SET,
    }));
    ctx.send({ t: 'voice:leave', d: {} });
    const userId = me();
    if (userId) {
      update((c) => ({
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
  });
  engine.on('shareEnded', () => {
    set({ sharing: false, shareLost: true });
    ctx.sounds.shareStop();
    publishVoiceState({ sharing: false });
  });
  engine.on('speakingChanged', (ids) => set({ speakingIds: ids }));
  engine.on('roomChanged', () =>
    update((c) => ({
      ...c,
      sharing: engine.localSharing,
      cameraOn: engine.localCameraOn,
      roomTick: c.roomTick + 1,
    })),
  );
  engine.on('audioBlocked', (blocked) => set({ audioBlocked: blocked }));
  engine.on('latency', (ms) => set({ latencyMs: ms }));

  // ---- gateway events ----

  const gateway: Pick<GatewayHandlers, 'voiceState' | 'moderation' | 'streamViewer'> = {
    voiceState: (vs) => {
      const s = ctx.getState();
      const self = s.user?.id ?? null;
      // While in voice the own entry is kept locally.
      if (vs.userId === self && engine.connected) return;
      const prev = s.call.voiceStateByUser[vs.userId];
      const own = s.call.connectedRoomId;
      if (own && vs.roomId === own && vs.sharing && !prev?.sharing && vs.userId !== self)
        ctx.sounds.liveStart();
      let watching = s.call.watchingIds;
      if (prev?.sharing && (!vs.sharing || vs.roomId !== prev.roomId) && engine.isWatching(vs.userId)) {
        // No "stream:watch" here: the stream is gone, not abandoned.
        engine.watchStream(vs.userId, false);
        watching = engine.watchedIds;
      }
      update((c) => {
        let next: CallSlice = { ...c, watchingIds: watching };
        if (vs.roomId !== c.connectedRoomId && vs.userId in c.viewersById) {
          const viewers = { ...c.viewersById };
          delete viewers[vs.userId];
          next = withViewers(next, viewers);
        }
        return { ...next, voiceStateByUser: upsertVoiceState(c.voiceStateByUser, vs) };
      });
    },
    moderation: (d) => {
      switch (d.action) {
        case 'move':
          if (d.roomId) void actions.joinRoom(d.roomId).catch(() => undefined);
          return;
        case 'disconnect':
          void actions.leaveRoom();
          return;
        case 'mute':
          void forceMute(true);
          return;
        case 'unmute':
          void forceMute(false);
          return;
        case 'kick':
          if (engine.roomId) void actions.leaveRoom();
          ctx.update((s) => removeServer(s, d.serverId));
          return;
        default: {
          const never: never = d.action;
          return never;
        }
      }
    },
    streamViewer: (d) => {
      if (d.sharerId !== me()) return;
      if (d.watching) ctx.sounds.viewerJoin();
      else ctx.sounds.viewerLeave();
      update((c) => {
        const viewers = { ...c.viewersById };
        if (d.watching) viewers[d.viewerId] = d.viewerName;
        else delete viewers[d.viewerId];
        return withViewers(c, viewers);
      });
    },
  };

  // ---- actions ----

  const actions = {
    joinRoom: async (roomId: string) => {
      ctx.actions.viewChannel(roomId);
      if (engine.roomId === roomId || ctx.getState().call.joiningRoomId) return;
      set({ joiningRoomId: roomId });
      try {
        await engine.join(roomId);
      } finally {
        set({ joiningRoomId: null });
      }
    },
    leaveRoom: () => engine.leave(),
    toggleMute: async () => {
      const c = ctx.getState().call;
      if (c.selfDeafened) {
        set({ selfDeafened: false, selfMuted: false });
        ctx.sounds.undeafen();
        await engine.setDeafened(false);
        await engine.setMuted(false);
        publishVoiceState({ muted: false, deafened: false });
        return;
      }
      const muted = !c.selfMuted;
      set({ selfMuted: muted });
      if (muted) ctx.sounds.mute();
      else ctx.sounds.unmute();
      await engine.setMuted(muted);
      publishVoiceState({ muted });
    },
    toggleDeafen: async () => {
      const on = !ctx.getState().call.selfDeafened;
      set({ selfDeafened: on, selfMuted: on });
      if (on) ctx.sounds.deafen();
      else ctx.sounds.undeafen();
      await engine.setDeafened(on);
      await engine.setMuted(on);
      publishVoiceState({ muted: on, deafened: on });
    },
    toggleScreenShare: async () => {
      if (engine.localSharing) {
        await engine.stopScreenShare();
        update((c) => ({ ...withViewers(c, {}), sharing: false }));
        publishVoiceState({ sharing: false });
        return;
      }
      platform.focusWindow();
      if (await engine.startScreenShare()) {
        set({ sharing: true });
        publishVoiceState({ sharing: true });
      }
    },
    switchShareSource: async () => {
      platform.focusWindow();
      const sharing = await engine.switchScreenShareSource();
      set({ sharing });
      publishVoiceState({ sharing });
    },
    dismissShareLost: () => set({ shareLost: false }),
    toggleCamera: async () => {
      const on = await engine.setCameraEnabled(!engine.localCameraOn);
      set({ cameraOn: on });
    },
    watchStream: (sharerId: string, watching: boolean) => {
      engine.watchStream(sharerId, watching);
      set({ watchingIds: engine.watchedIds });
      ctx.send({ t: 'stream:watch', d: { sharerId, watching } });
    },
    participantsOf: (roomId: string) => participantsOf(ctx.getState(), roomId),
    cameraTrackOf: (id: string) => engine.cameraTrackOf(id),
    screenTrackOf: (id: string) => engine.screenTrackOf(id),
    screenStatsOf: (id: string) => engine.screenStatsOf(id),
    setAudioDevice: (kind: AudioDeviceKind, id: string) => engine.setAudioDevice(kind, id),
    getUserVolume: (id: string) => engine.getUserVolume(id),
    setUserVolume: (id: string, v: number) => engine.setUserVolume(id, v),
    getStreamVolume: (id: string) => engine.getStreamVolume(id),
    setStreamVolume: (id: string, v: number) => engine.setStreamVolume(id, v),
    enableAudio: () => engine.unblockAudio(),
    setNoiseMode: async (mode: NoiseMode) => {
      set({ noiseMode: mode });
      await engine.setNoiseMode(mode);
    },
    setMicGate: async (settings: GateSettings) => {
      set({ micGate: settings });
      await engine.setGateSettings(settings);
    },
    setKeybind: (action: KeybindAction, binding: Keybind | null) => {
      const next: Record<string, Keybind> = { ...ctx.getState().call.keybinds };
      if (binding) next[action] = binding;
      else delete next[action];
      try {
        ctx.prefs.set(KEYBINDS_KEY, JSON.stringify(next));
      } catch {
        // kept for this session only
      }
      set({ keybinds: next });
      registerHotkeys();
    },
  };

  // ---- shortcuts ----

  const runAction = (action: KeybindAction) => {
    // Looked up at press time so an old registration runs the current action.
    if (action === 'toggleMute') void ctx.actions.toggleMute();
    else if (action === 'toggleDeafen') void ctx.actions.toggleDeafen();
    else if (action === 'toggleOverlay') void platform.toggleOverlay().catch(() => undefined);
  };

  // Only the known actions: a stored entry under any other name (an old or
  // hand-edited preference) must not hold a key system-wide or swallow it in
  // the window while running nothing.
  const boundActions = (): Array<[KeybindAction, unknown]> => {
    const binds = ctx.getState().call.keybinds;
    return KEYBIND_ACTIONS.map(({ action }) => [action, binds[action]]);
  };

  interface Round {
    cancelled: boolean;
    unregister: Array<() => void>;
  }
  let round: Round = { cancelled: true, unregister: [] };

  function releaseRound(r: Round): void {
    r.cancelled = true;
    for (const u of r.unregister.splice(0)) {
      try {
        u();
      } catch {
        // already released
      }
    }
  }

  function registerHotkeys(): void {
    releaseRound(round);
    const r: Round = { cancelled: false, unregister: [] };
    round = r;
    for (const [action, b] of boundActions()) {
      if (!isKeyBinding(b)) continue;
      let pending: Promise<() => void>;
      try {
        pending = platform.registerGlobalHotkey(b.accelerator, () => runAction(action));
      } catch {
        continue;
      }
      pending.then(
        (unregister) => {
          // A registration that lands after its round was replaced is released at once.
          if (r.cancelled) unregister();
          else r.unregister.push(unregister);
        },
        () => undefined,
      );
    }
  }

  const onKey = (ev: Event) => {
    const e = ev as KeyboardEvent;
    if (e.repeat || isTypingTarget(e.target)) return;
    for (const [action, b] of boundActions()) {
      if (isKeyBinding(b) && keyMatches(b, e)) {
        e.preventDefault();
        runAction(action);
      }
    }
  };
  const onMouse = (ev: Event) => {
    const e = ev as MouseEvent;
    for (const [action, b] of boundActions()) {
      if (isMouseBinding(b) && b.button === e.button) {
        e.preventDefault();
        runAction(action);
      }
    }
  };

  let rttTimer: ReturnType<typeof setInterval> | null = null;

  return {
    gateway,
    actions,
    start: () => {
      registerHotkeys();
      keyTarget?.addEventListener('keydown', onKey);
      keyTarget?.addEventListener('mousedown', onMouse);
      rttTimer = setInterval(() => {
        if (engine.connected) return;
        const rtt = ctx.gateway.wsRttMs;
        if (ctx.getState().call.latencyMs !== rtt) set({ latencyMs: rtt });
      }, GATEWAY_RTT_INTERVAL_MS);
    },
    onReady: (payload: ReadyPayload) => {
      const byUser: Record<string, VoiceState> = {};
      for (const vs of payload.voiceStates) if (vs.roomId !== null) byUser[vs.userId] = vs;
      set({ voiceStateByUser: byUser });
      engine.warmUp();
      const roomId = engine.roomId;
      if (roomId) {
        ctx.send({ t: 'voice:join', d: { roomId } });
        publishVoiceState();
      }
    },
    leaveVoice: () => engine.leave(),
    resetCall: (c) => {
      // The engine keeps its own mute wish across calls; after a sign-out it
      // must agree with the cleared flags or the next user joins silenced.
      void engine.setMuted(false);
      void engine.setDeafened(false);
      return { ...c, voiceStateByUser: {}, sharing: false };
    },
    dispose: () => {
      releaseRound(round);
      keyTarget?.removeEventListener('keydown', onKey);
      keyTarget?.removeEventListener('mousedown', onMouse);
      if (rttTimer) clearInterval(rttTimer);
      rttTimer = null;
      void engine.leave();
    },
  };
}

function pickPrefs(ctx: ExtensionContext): Pick<CallSlice, 'noiseMode' | 'micGate' | 'keybinds'> {
  return {
    noiseMode: readNoiseMode(ctx.prefs),
    micGate: readGateSettings(ctx.prefs),
    keybinds: parseKeybinds(ctx.prefs.get(KEYBINDS_KEY)),
  };
}
