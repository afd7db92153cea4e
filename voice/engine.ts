// The voice engine: the one object through which the page takes part in a
// voice room. It knows nothing of servers or gateway frames; the call state
// of the session store is its single listener.
import { api } from '../net/api';
import { interfaceSounds, type SoundName } from './sounds';
import { MicProcessor, type MicProcessorLike, type MicProcessorOptions } from './micProcessor';
import { createLiveKitMicTrack, createLiveKitRoom, preloadLiveKit } from './livekitRoom';
import { loadRnnoiseModule } from './rnnoiseLoader';
import {
  callLocal,
  getPublication,
  onRoom,
  RoomEv,
  Source,
  type EngineRoomOptions,
  type LkParticipant,
  type LkPublication,
  type LkRemoteAudioTrack,
  type LkRemoteParticipant,
  type LkRemotePublication,
  type LkLocalAudioTrack,
  type LkRoom,
  type LkTrack,
  type RoomFactory,
  type TrackSource,
} from './room';
import {
  clampVolume,
  defaultPrefs,
  KEYS,
  parseVolumes,
  readDevice,
  readGateSettings,
  readNoiseMode,
  readShareAudio,
  readSharePreset,
  type PrefStore,
} from './settings';
import { rttFromReport, reportEntries, SHARE_PRESETS, statsFromReport } from './share';
import {
  isSpeaking,
  sameSet,
  SPEAK_RMS,
  SPEAK_TICK_MS,
  WebSpeakingAudio,
  type LevelTap,
  type SpeakingAudio,
} from './speaking';
import type {
  AudioDevice,
  AudioDeviceKind,
  GateSettings,
  MicLevel,
  NoiseMode,
  SharePresetId,
  StreamStats,
} from './types';

export const LATENCY_INTERVAL_MS = 2000;

export interface VoiceEvents {
  connected: (roomId: string) => void;
  disconnected: () => void;
  roomChanged: () => void;
  shareEnded: () => void;
  speakingChanged: (ids: Set<string>) => void;
  audioBlocked: (blocked: boolean) => void;
  latency: (ms: number) => void;
}

export interface VoiceEngineDeps {
  createRoom: RoomFactory;
  /** Captures the microphone as a track of our own, not yet published. */
  createMicTrack: (options: CaptureOptions) => Promise<LkLocalAudioTrack>;
  fetchToken: (roomId: string) => Promise<{ livekitUrl: string; token: string }>;
  play: (sound: SoundName) => void;
  prefs: PrefStore;
  createSpeakingAudio: () => SpeakingAudio;
  createMicProcessor: (opts: MicProcessorOptions) => MicProcessorLike;
  /** Where pointer and key presses are watched to wake suspended audio. */
  gestureTarget: Pick<EventTarget, 'addEventListener'> | null;
  /** Loads the media code (and the noise suppressor when it will be used). */
  preload: (rnnoise: boolean) => Promise<void>;
}

function defaultDeps(): VoiceEngineDeps {
  return {
    createRoom: createLiveKitRoom,
    createMicTrack: createLiveKitMicTrack,
    fetchToken: (roomId) => api.voiceToken(roomId),
    play: (s) => interfaceSounds.play(s),
    prefs: defaultPrefs,
    createSpeakingAudio: () => new WebSpeakingAudio(),
    createMicProcessor: (o) => new MicProcessor(o),
    gestureTarget: typeof window === 'undefined' ? null : window,
    preload: async (rnnoise) => {
      await Promise.all([preloadLiveKit(), rnnoise ? loadRnnoiseModule() : undefined]);
    },
  };
}

interface CaptureOptions {
  deviceId?: string;
  echoCancellation: true;
  noiseSuppression: boolean;
}

/** A published track that may be the local microphone (its calls then exist). */
type ProcessedTrack = LkTrack &
  Partial<Pick<LkLocalAudioTrack, 'setProcessor' | 'stopProcessor' | 'restartTrack'>>;

function isRemoteAudio(t: LkTrack | undefined): t is LkRemoteAudioTrack {
  return !!t && t.kind === 'audio' && typeof (t as Partial<LkRemoteAudioTrack>).setVolume === 'function';
}

export class VoiceEngine {
  // Instance fields in the order the design lists them.
  private room: LkRoom | null = null;
  private muted = false;
  private deafened = false;
  private readonly userVolumes: Map<string, number>;
  private readonly streamVolumes = new Map<string, number>();
  private watchingIds = new Set<string>();
  private micProcessor: MicProcessorLike | null = null;
  private stoppingShare = false;
  private speakCtx: SpeakingAudio | null = null;
  private readonly speakAnalysers = new Map<string, { track: MediaStreamTrack; tap: LevelTap }>();
  private readonly speakLastVoice = new Map<string, number>();
  private speakEmitted = new Set<string>();
  private speakTimer: ReturnType<typeof setInterval> | null = null;
  private latencyTimer: ReturnType<typeof setInterval> | null = null;
  private readonly audioElements = new Map<LkTrack, HTMLMediaElement>();
  private readonly handlers: Partial<VoiceEvents> = {};
  private _roomId: string | null = null;
  private warmedUp = false;
  /** Bumped by every join and leave, so a join overtaken by either gives up. */
  private joinSeq = 0;

  private readonly deps: VoiceEngineDeps;
  private static readonly levelListeners = new Set<(level: MicLevel) => void>();

  constructor(deps: Partial<VoiceEngineDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
    this.userVolumes = parseVolumes(this.deps.prefs.get(KEYS.volumes));
  }

  // ---- class-level operations (preferences and level reports) ----

  static noiseMode(prefs: PrefStore = defaultPrefs): NoiseMode {
    return readNoiseMode(prefs);
  }

  static gateSettings(prefs: PrefStore = defaultPrefs): GateSettings {
    return readGateSettings(prefs);
  }

  static onMicLevel(cb: (level: MicLevel) => void): () => void {
    VoiceEngine.levelListeners.add(cb);
    return () => {
      VoiceEngine.levelListeners.delete(cb);
    };
  }

  static preferredDevice(kind: AudioDeviceKind, prefs: PrefStore = defaultPrefs): string | undefined {
    return readDevice(prefs, kind);
  }

  static async listAudioDevices(kind: AudioDeviceKind): Promise<AudioDevice[]> {
    try {
      const md = navigator.mediaDevices;
      let list = await md.enumerateDevices();
      // Labels of inputs and outputs alike stay empty until capture
      // permission was given once.
      if (list.some((d) => d.kind === kind && !d.label)) {
        try {
          const s = await md.getUserMedia({ audio: true });
          s.getTracks().forEach((t) => t.stop());
          list = await md.enumerateDevices();
        } catch {
          // keep the unlabelled list
        }
      }
      return list.filter((d) => d.kind === kind).map((d) => ({ id: d.deviceId, label: d.label }));
    } catch {
      return [];
    }
  }

  static getSharePreset(prefs: PrefStore = defaultPrefs): SharePresetId {
    return readSharePreset(prefs);
  }

  static setSharePreset(id: SharePresetId, prefs: PrefStore = defaultPrefs): void {
    safeSet(prefs, KEYS.sharePreset, id);
  }

  static shareAudioPref(prefs: PrefStore = defaultPrefs): boolean {
    return readShareAudio(prefs);
  }

  static setShareAudioPref(on: boolean, prefs: PrefStore = defaultPrefs): void {
    safeSet(prefs, KEYS.shareAudio, on ? 'on' : 'off');
  }

  // ---- listener ----

  on<K extends keyof VoiceEvents>(event: K, cb: VoiceEvents[K]): void {
    this.handlers[event] = cb;
  }

  private emit<K extends keyof VoiceEvents>(event: K, ...args: Parameters<VoiceEvents[K]>): void {
    const h = this.handlers[event] as ((...a: Parameters<VoiceEvents[K]>) => void) | undefined;
    h?.(...args);
  }

  // ---- derived properties ----

  get roomId(): string | null {
    return this._roomId;
  }

  get connected(): boolean {
    return this._roomId !== null;
  }

  get localSharing(): boolean {
    return this.room?.localParticipant.isScreenShareEnabled ?? false;
  }

  get localCameraOn(): boolean {
    return this.room?.localParticipant.isCameraEnabled ?? false;
  }

  get watchedIds(): Set<string> {
    return new Set(this.watchingIds);
  }

  get isMuted(): boolean {
    return this.muted;
  }

  get isDeafened(): boolean {
    return this.deafened;
  }

  micTrack(): LkTrack | undefined {
    return this.room ? getPublication(this.room.localParticipant, Source.Microphone)?.track : undefined;
  }

  // ---- join and leave ----

  /**
   * Loads the media code once the page is idle, so the first join does not
   * wait for a download and a compile. Only where the page reports idle time.
   */
  warmUp(): void {
    if (this.warmedUp || typeof requestIdleCallback !== 'function') return;
    this.warmedUp = true;
    const rnnoise = readNoiseMode(this.deps.prefs) === 'rnnoise';
    requestIdleCallback(() => void this.deps.preload(rnnoise).catch(() => undefined), { timeout: 3000 });
  }

  async join(roomId: string): Promise<void> {
    if (roomId === this._roomId) return;
    const seq = ++this.joinSeq;
    this.ensureSpeakCtx();
    const switching = this._roomId !== null;
    if (this.room) await this.disconnect(false);
    // A switch has already left the old room: when the new one is not
    // reached, the call is over and the listener must hear so, or it would
    // go on announcing a room the user is no longer in.
    const fail = (err: unknown): never => {
      if (switching) this.emit('disconnected');
      throw err;
    };
    let joined: [{ livekitUrl: string; token: string }, LkRoom];
    try {
      // The token and the room do not depend on each other.
      joined = await Promise.all([this.deps.fetchToken(roomId), this.deps.createRoom(this.roomOptions())]);
    } catch (err) {
      return fail(err);
    }
    const [{ livekitUrl, token }, room] = joined;
    if (seq !== this.joinSeq) {
      // Left while the token was on its way: never enter the room.
      void room.disconnect().catch(() => undefined);
      return fail(new Error('join cancelled'));
    }
    this.room = room;
    this.subscribe(room);
    try {
      await room.connect(livekitUrl, token);
    } catch (err) {
      const ours = this.room === room;
      // Forgotten before it is closed, so its own Disconnected is not taken
      // for the end of a call.
      if (ours) this.room = null;
      void room.disconnect().catch(() => undefined);
      if (!ours) throw err;
      return fail(err);
    }
    if (this.room !== room) {
      // Left (or the room dropped) while connecting: this join is void.
      void room.disconnect().catch(() => undefined);
      throw new Error('join cancelled');
    }
    this._roomId = roomId;
    for (const p of room.remoteParticipants.values()) {
      for (const pub of p.trackPublications.values()) this.applyStreamSubscription(pub, p);
    }
    await this.applyMicState();
    if (this.room !== room) return;
    try {
      await room.startAudio();
      if (!room.canPlaybackAudio) this.emit('audioBlocked', true);
    } catch {
      this.emit('audioBlocked', true);
    }
    this.startLatencyProbe();
    this.startSpeakingLoop();
    this.deps.play('join');
    this.emit('connected', roomId);
  }

  async leave(): Promise<void> {
    this.joinSeq++;
    if (!this.room) return;
    if (this._roomId) this.deps.play('leave');
    await this.disconnect(true);
  }

  private async disconnect(emit: boolean): Promise<void> {
    const room = this.room;
    this.room = null;
    this._roomId = null;
    this.watchingIds = new Set();
    this.stopSpeakingLoop();
    this.stopLatencyProbe();
    for (const [track, el] of this.audioElements) {
      try {
        track.detach();
        el.remove();
      } catch {
        // sink already gone
      }
    }
    this.audioElements.clear();
    // The processor belonged to that room's microphone track, which the
    // client stops with the room; keeping it would skip processing on the
    // next call's new track.
    this.micProcessor = null;
    await room?.disconnect().catch(() => undefined);
    if (emit) this.emit('disconnected');
  }

  private roomOptions(): EngineRoomOptions {
    const opts: EngineRoomOptions = {
      adaptiveStream: false,
      dynacast: true,
      webAudioMix: true,
      audioCaptureDefaults: this.captureOptions(),
    };
    const speaker = readDevice(this.deps.prefs, 'audiooutput');
    if (speaker) opts.audioOutput = { deviceId: speaker };
    return opts;
  }

  private captureOptions(): CaptureOptions {
    const opts: CaptureOptions = {
      echoCancellation: true,
      noiseSuppression: readNoiseMode(this.deps.prefs) === 'browser',
    };
    const mic = readDevice(this.deps.prefs, 'audioinput');
    if (mic) opts.deviceId = mic;
    return opts;
  }

  private subscribe(room: LkRoom): void {
    const mine =
      (fn: (...a: never[]) => void) =>
      (...args: unknown[]) => {
        if (this.room !== room) return;
        (fn as (...a: unknown[]) => void)(...args);
      };
    const changed = () => this.emit('roomChanged');
    onRoom(
      room,
      RoomEv.TrackSubscribed,
      mine((track: LkTrack, pub: LkPublication, p: LkParticipant) => {
        this.onTrackSubscribed(track, pub, p);
        changed();
      }),
    );
    onRoom(
      room,
      RoomEv.TrackUnsubscribed,
      mine((track: LkTrack, pub: LkPublication, p: LkParticipant) => {
        this.onTrackUnsubscribed(track, pub, p);
        changed();
      }),
    );
    onRoom(
      room,
      RoomEv.TrackPublished,
      mine((pub: LkRemotePublication, p: LkRemoteParticipant) => {
        this.applyStreamSubscription(pub, p);
        changed();
      }),
    );
    for (const ev of [
      RoomEv.TrackUnpublished,
      RoomEv.ParticipantConnected,
      RoomEv.ParticipantDisconnected,
      RoomEv.TrackMuted,
      RoomEv.TrackUnmuted,
      RoomEv.LocalTrackPublished,
    ]) {
      onRoom(room, ev, mine(changed));
    }
    onRoom(
      room,
      RoomEv.LocalTrackUnpublished,
      mine((pub: LkPublication) => {
        if (pub.source === Source.ScreenShare && !this.stoppingShare) this.emit('shareEnded');
        changed();
      }),
    );
    onRoom(
      room,
      RoomEv.AudioPlaybackStatusChanged,
      mine(() => this.emit('audioBlocked', !room.canPlaybackAudio)),
    );
    // A Disconnected of a room already replaced (a switch) is not ours.
    onRoom(
      room,
      RoomEv.Disconnected,
      mine(() => void this.disconnect(true)),
    );
  }

  // ---- playback ----

  private onTrackSubscribed(track: LkTrack, pub: LkPublication, p: LkParticipant): void {
    if (!isRemoteAudio(track)) return;
    try {
      const el = track.attach();
      this.audioElements.set(track, el);
    } catch {
      // no sink: this track stays silent
    }
    track.setVolume(this.volumeFor(p.identity, pub.source));
    if (pub.source === Source.Microphone) this.attachAnalyser(p.identity, track.mediaStreamTrack);
  }

  private onTrackUnsubscribed(track: LkTrack, pub: LkPublication, p: LkParticipant): void {
    if (track.kind === 'audio') {
      const el = this.audioElements.get(track);
      this.audioElements.delete(track);
      el?.remove();
      if (pub.source === Source.Microphone) this.detachAnalyser(p.identity);
    }
    try {
      track.detach();
    } catch {
      // nothing attached
    }
  }

  private volumeFor(id: string, source: string): number {
    if (this.deafened) return 0;
    if (source === Source.ScreenShareAudio) return this.streamVolumes.get(id) ?? 1;
    return this.userVolumes.get(id) ?? 1;
  }

  private applyAllVolumes(): void {
    const room = this.room;
    if (!room) return;
    for (const p of room.remoteParticipants.values()) {
      for (const pub of p.trackPublications.values()) {
        if (pub.kind !== 'audio' || !isRemoteAudio(pub.track)) continue;
        pub.track.setVolume(this.volumeFor(p.identity, pub.source));
      }
    }
  }

  getUserVolume(id: string): number {
    return this.userVolumes.get(id) ?? 1;
  }

  setUserVolume(id: string, v: number): void {
    this.userVolumes.set(id, clampVolume(v));
    safeSet(this.deps.prefs, KEYS.volumes, JSON.stringify(Object.fromEntries(this.userVolumes)));
    this.applyAllVolumes();
  }

  getStreamVolume(id: string): number {
    return this.streamVolumes.get(id) ?? 1;
  }

  setStreamVolume(id: string, v: number): void {
    this.streamVolumes.set(id, clampVolume(v));
    this.applyAllVolumes();
  }

  async unblockAudio(): Promise<void> {
    this.ensureSpeakCtx();
    try {
      await this.room?.startAudio();
      this.emit('audioBlocked', !(this.room?.canPlaybackAudio ?? true));
    } catch {
      // stays blocked; the button remains
    }
  }

  // ---- microphone ----

  async setMuted(muted: boolean): Promise<void> {
    this.muted = muted;
    await this.applyMicState();
  }

  async setDeafened(deafened: boolean): Promise<void> {
    this.deafened = deafened;
    this.applyAllVolumes();
    await this.applyMicState();
  }

  private async applyMicState(): Promise<void> {
    const room = this.room;
    if (!room) return;
    const on = !this.muted && !this.deafened;
    if (on && !this.micTrack() && this.processorWanted() && (await this.publishProcessedMic(room))) return;
    try {
      await callLocal(
        room.localParticipant,
        'setMicrophoneEnabled',
        on,
        on ? this.captureOptions() : undefined,
      );
    } catch {
      return;
    }
    if (on && this.room === room) await this.applyMicProcessor();
  }

  /**
   * The first capture of a call when a processor is wanted: capture, attach
   * the processor, then publish, so not a frame of raw audio goes out.
   * Returns false when that could not be done; the caller then publishes the
   * plain way and attaches the processor afterwards.
   */
  private async publishProcessedMic(room: LkRoom): Promise<boolean> {
    const processor = this.newMicProcessor();
    let track: LkLocalAudioTrack | null = null;
    try {
      track = await this.deps.createMicTrack(this.captureOptions());
      await track.setAudioContext(this.speakCtx?.context);
      await track.setProcessor(processor as never);
      if (this.room !== room) throw new Error('left while capturing');
      await room.localParticipant.publishTrack(track as never, { source: Source.Microphone } as never);
    } catch {
      // Stopping the track also ends a processor attached to it.
      track?.stop();
      void processor.destroy().catch(() => undefined);
      return false;
    }
    if (this.room === room) this.micProcessor = processor;
    return true;
  }

  private processorWanted(): boolean {
    return readNoiseMode(this.deps.prefs) === 'rnnoise' || readGateSettings(this.deps.prefs).mode !== 'off';
  }

  private newMicProcessor(): MicProcessorLike {
    return this.deps.createMicProcessor({
      rnnoise: readNoiseMode(this.deps.prefs) === 'rnnoise',
      gate: readGateSettings(this.deps.prefs),
      onLevel: (level) => {
        for (const cb of [...VoiceEngine.levelListeners]) cb(level);
      },
    });
  }

  async applyMicProcessor(): Promise<void> {
    const track = this.micTrack() as ProcessedTrack | undefined;
    if (!track || typeof track.setProcessor !== 'function') return;
    const rnnoise = readNoiseMode(this.deps.prefs) === 'rnnoise';
    if (!this.processorWanted()) {
      if (this.micProcessor) {
        this.micProcessor = null;
        await track.stopProcessor?.().catch(() => undefined);
      }
      return;
    }
    if (this.micProcessor && this.micProcessor.hasRnnoise === rnnoise) {
      this.micProcessor.setGate(readGateSettings(this.deps.prefs));
      return;
    }
    if (this.micProcessor) {
      this.micProcessor = null;
      await track.stopProcessor?.().catch(() => undefined);
    }
    const processor = this.newMicProcessor();
    try {
      await track.setProcessor(processor as never);
      this.micProcessor = processor;
    } catch {
      this.micProcessor = null;
    }
  }

  async setGateSettings(settings: GateSettings): Promise<void> {
    safeSet(this.deps.prefs, KEYS.micGate, JSON.stringify(settings));
    if (this.micProcessor) {
      this.micProcessor.setGate(settings);
      if (settings.mode === 'off' && !this.micProcessor.hasRnnoise) await this.applyMicProcessor();
      return;
    }
    if (settings.mode !== 'off' && this.room && !this.muted && !this.deafened) await this.applyMicProcessor();
  }

  async setNoiseMode(mode: NoiseMode): Promise<void> {
    safeSet(this.deps.prefs, KEYS.noiseMode, mode);
    if (!this.room || this.muted || this.deafened) return;
    const track = this.micTrack() as ProcessedTrack | undefined;
    try {
      if (this.micProcessor) {
        this.micProcessor = null;
        await track?.stopProcessor?.().catch(() => undefined);
      }
      await track?.restartTrack?.(this.captureOptions());
      await this.applyMicProcessor();
    } catch {
      // the raw capture keeps going
    }
  }

  async setAudioDevice(kind: AudioDeviceKind, deviceId: string): Promise<void> {
    safeSet(this.deps.prefs, kind === 'audioinput' ? KEYS.micId : KEYS.speakerId, deviceId);
    try {
      await this.room?.switchActiveDevice(kind, deviceId);
    } catch {
      // the stored choice applies at the next capture
    }
  }

  // ---- camera ----

  async setCameraEnabled(on: boolean): Promise<boolean> {
    const room = this.room;
    if (!room) return false;
    try {
      await callLocal(room.localParticipant, 'setCameraEnabled', on, {
        resolution: { width: 640, height: 360, frameRate: 20 },
      });
    } catch {
      // camera refused or missing
    }
    this.emit('roomChanged');
    return room.localParticipant.isCameraEnabled;
  }

  cameraTrackOf(id: string): LkTrack | undefined {
    const t = this.videoTrackOf(id, Source.Camera);
    return t && !t.isMuted ? t : undefined;
  }

  videoTrackOf(id: string, source: TrackSource): LkTrack | undefined {
    const room = this.room;
    if (!room) return undefined;
    const p: LkParticipant | undefined =
      room.localParticipant.identity === id ? room.localParticipant : room.remoteParticipants.get(id);
    return p ? getPublication(p, source)?.track : undefined;
  }

  // ---- screen sharing ----

  isStreamSource(pub: LkPublication): boolean {
    return pub.source === Source.ScreenShare || pub.source === Source.ScreenShareAudio;
  }

  applyStreamSubscription(pub: LkPublication, p: LkParticipant): void {
    if (!this.isStreamSource(pub)) return;
    const remote = pub as Partial<LkRemotePublication>;
    if (typeof remote.setSubscribed !== 'function') return;
    try {
      remote.setSubscribed(this.watchingIds.has(p.identity));
    } catch {
      // publication already gone
    }
  }

  watchStream(id: string, watching: boolean): void {
    if (watching) this.watchingIds.add(id);
    else this.watchingIds.delete(id);
    const room = this.room;
    if (!room) return;
    const p = room.remoteParticipants.get(id);
    if (p) for (const pub of p.trackPublications.values()) this.applyStreamSubscription(pub, p);
    this.emit('roomChanged');
  }

  isWatching(id: string): boolean {
    return this.watchingIds.has(id);
  }

  private async publishShare(withSound: boolean): Promise<boolean> {
    const room = this.room;
    if (!room) return false;
    const preset = SHARE_PRESETS[readSharePreset(this.deps.prefs)];
    const audio = readShareAudio(this.deps.prefs)
      ? { echoCancellation: false, noiseSuppression: false, autoGainControl: false, restrictOwnAudio: true }
      : false;
    try {
      await callLocal(
        room.localParticipant,
        'setScreenShareEnabled',
        true,
        {
          audio,
          resolution: { width: preset.width, height: preset.height, frameRate: preset.fps },
          contentHint: preset.hint,
          systemAudio: audio ? 'include' : 'exclude',
        },
        {
          screenShareEncoding: { maxBitrate: preset.bitrate, maxFramerate: preset.fps },
          degradationPreference: preset.hint === 'motion' ? 'maintain-framerate' : 'maintain-resolution',
        },
      );
    } catch {
      return false;
    }
    if (!room.localParticipant.isScreenShareEnabled) return false;
    const track = getPublication(room.localParticipant, Source.ScreenShare)?.track;
    try {
      await track?.mediaStreamTrack.applyConstraints({
        width: { ideal: preset.width, max: preset.width },
        height: { ideal: preset.height, max: preset.height },
        frameRate: { ideal: preset.fps, max: preset.fps },
      });
    } catch {
      // the capture keeps what the platform gives
    }
    if (withSound) this.deps.play('shareStart');
    return true;
  }

  startScreenShare(): Promise<boolean> {
    return this.publishShare(true);
  }

  private async disableShare(): Promise<void> {
    const room = this.room;
    if (!room) return;
    this.stoppingShare = true;
    try {
      await callLocal(room.localParticipant, 'setScreenShareEnabled', false);
    } catch {
      // already stopped
    } finally {
      this.stoppingShare = false;
    }
  }

  async stopScreenShare(): Promise<void> {
    if (!this.localSharing) return;
    await this.disableShare();
    this.deps.play('shareStop');
  }

  async switchScreenShareSource(): Promise<boolean> {
    if (!this.localSharing) return false;
    await this.disableShare();
    return this.publishShare(false);
  }

  screenTrackOf(id: string): LkTrack | undefined {
    return this.videoTrackOf(id, Source.ScreenShare);
  }

  async screenStatsOf(id: string): Promise<StreamStats | null> {
    const track = this.screenTrackOf(id);
    if (!track) return null;
    try {
      const report = await track.getRTCStatsReport();
      return statsFromReport(reportEntries(report), track.currentBitrate);
    } catch {
      return null;
    }
  }

  // ---- speaking detection ----

  private ensureSpeakCtx(): void {
    if (this.speakCtx) {
      this.speakCtx.resume();
      return;
    }
    try {
      this.speakCtx = this.deps.createSpeakingAudio();
    } catch {
      return;
    }
    const wake = () => {
      this.speakCtx?.resume();
      this.micProcessor?.resume();
    };
    this.deps.gestureTarget?.addEventListener('pointerdown', wake, true);
    this.deps.gestureTarget?.addEventListener('keydown', wake, true);
  }

  /** Taps `track` for `id` unless that very track is already tapped. */
  private attachAnalyser(id: string, track: MediaStreamTrack | undefined): void {
    if (track && this.speakAnalysers.get(id)?.track === track) return;
    this.detachAnalyser(id);
    if (!this.speakCtx || !track) return;
    try {
      this.speakAnalysers.set(id, { track, tap: this.speakCtx.tap(track) });
    } catch {
      // no analyser: never shown as speaking
    }
  }

  private detachAnalyser(id: string): void {
    this.speakAnalysers.get(id)?.tap.disconnect();
    this.speakAnalysers.delete(id);
    this.speakLastVoice.delete(id);
  }

  /**
   * The microphone track each audible user has right now. Read from the room
   * on every tick rather than kept from events: tracks arrive while a join is
   * still settling, and a resubscribed or unmuted microphone comes back as a
   * fresh media track that an analyser on the old one would never hear.
   */
  private audibleMicrophones(room: LkRoom): Map<string, MediaStreamTrack> {
    const mics = new Map<string, MediaStreamTrack>();
    const own = this.micTrack();
    // The processed track when a processor is attached: gated or muted
    // audio must read as silent.
    const ownMedia = this.micProcessor?.processedTrack ?? own?.mediaStreamTrack;
    if (own && !own.isMuted && ownMedia) mics.set(room.localParticipant.identity, ownMedia);
    for (const p of room.remoteParticipants.values()) {
      const pub = getPublication(p, Source.Microphone) as Partial<LkRemotePublication> | undefined;
      const track = pub?.track;
      if (!isRemoteAudio(track) || track.isMuted || pub?.isSubscribed === false) continue;
      mics.set(p.identity, track.mediaStreamTrack);
    }
    return mics;
  }

  private syncAnalysers(): void {
    const room = this.room;
    if (!room) return;
    const mics = this.audibleMicrophones(room);
    for (const id of [...this.speakAnalysers.keys()]) if (!mics.has(id)) this.detachAnalyser(id);
    for (const [id, track] of mics) this.attachAnalyser(id, track);
  }

  /** One pass of the speaking loop; public for tests that step time by hand. */
  speakingTick(now = Date.now()): void {
    this.speakCtx?.resume();
    this.syncAnalysers();
    const speaking = new Set<string>();
    for (const [id, { tap }] of this.speakAnalysers) {
      let rms = 0;
      try {
        rms = tap.rms();
      } catch {
        rms = 0;
      }
      if (rms > SPEAK_RMS) this.speakLastVoice.set(id, now);
      if (isSpeaking(this.speakLastVoice.get(id), now)) speaking.add(id);
    }
    if (!sameSet(speaking, this.speakEmitted)) {
      this.speakEmitted = speaking;
      this.emit('speakingChanged', new Set(speaking));
    }
  }

  private startSpeakingLoop(): void {
    // Only the timer restarts here: analysers of tracks that arrived during
    // the join are already in place and must stay.
    if (this.speakTimer) clearInterval(this.speakTimer);
    this.speakTimer = setInterval(() => this.speakingTick(), SPEAK_TICK_MS);
  }

  private stopSpeakingLoop(): void {
    if (this.speakTimer) clearInterval(this.speakTimer);
    this.speakTimer = null;
    for (const id of [...this.speakAnalysers.keys()]) this.detachAnalyser(id);
    this.speakLastVoice.clear();
    this.speakEmitted = new Set();
  }

  // ---- latency ----

  private startLatencyProbe(): void {
    this.stopLatencyProbe();
    this.latencyTimer = setInterval(() => void this.probeLatency(), LATENCY_INTERVAL_MS);
  }

  private stopLatencyProbe(): void {
    if (this.latencyTimer) clearInterval(this.latencyTimer);
    this.latencyTimer = null;
  }

  async probeLatency(): Promise<void> {
    const room = this.room;
    const track = this.micTrack();
    if (!room || !track) return;
    try {
      const rtt = rttFromReport(await track.getRTCStatsReport());
      if (rtt !== null && this.room === room) this.emit('latency', rtt);
    } catch {
      // no statistics this time
    }
  }
}

function safeSet(prefs: PrefStore, key: `vorna.${string}`, value: string): void {
  try {
    prefs.set(key, value);
  } catch {
    // preference lost; the value still applies in memory
  }
}
