// The voice engine: the one object through which the page takes part in a
// voice room. It knows nothing of servers or gateway frames; the call state
// of the session store is its single listener. This file joins and leaves
// rooms and routes the room's events; the microphone, playback, video
// streams, speaking detection and the latency probe are pieces of their own.
import {
  captureOptions,
  defaultDeps,
  safeSet,
  type EngineCore,
  type VoiceEngineDeps,
  type VoiceEvents,
} from './engineCore';
import { LatencyProbe } from './latencyProbe';
import { Microphone, onMicLevel } from './microphone';
import { Playback } from './playback';
import {
  onRoom,
  RoomEv,
  Source,
  type EngineRoomOptions,
  type LkParticipant,
  type LkPublication,
  type LkRemoteParticipant,
  type LkRemotePublication,
  type LkRoom,
  type LkTrack,
  type TrackSource,
} from './room';
import {
  defaultPrefs,
  KEYS,
  readDevice,
  readGateSettings,
  readNoiseMode,
  readShareAudio,
  readSharePreset,
  type PrefStore,
} from './settings';
import { SpeakingMonitor } from './speakingMonitor';
import { Streams } from './streams';
import type {
  AudioDevice,
  AudioDeviceKind,
  GateSettings,
  MicLevel,
  NoiseMode,
  SharePresetId,
  StreamStats,
} from './types';

export type { VoiceEngineDeps, VoiceEvents } from './engineCore';
export { LATENCY_INTERVAL_MS } from './latencyProbe';

export class VoiceEngine {
  private room: LkRoom | null = null;
  private readonly handlers: Partial<VoiceEvents> = {};
  private _roomId: string | null = null;
  private warmedUp = false;
  /** Bumped by every join and leave, so a join overtaken by either gives up. */
  private joinSeq = 0;

  private readonly deps: VoiceEngineDeps;
  private readonly mic: Microphone;
  private readonly speaking: SpeakingMonitor;
  private readonly playback: Playback;
  private readonly streams: Streams;
  private readonly latency: LatencyProbe;

  constructor(deps: Partial<VoiceEngineDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
    const core: EngineCore = {
      deps: this.deps,
      room: () => this.room,
      emit: (event, ...args) => this.emit(event, ...args),
    };
    this.speaking = new SpeakingMonitor(
      core,
      () => {
        const track = this.mic.track();
        return { track, media: this.mic.processor?.processedTrack ?? track?.mediaStreamTrack };
      },
      () => this.mic.processor?.resume(),
    );
    this.mic = new Microphone(core, () => this.speaking.context);
    this.playback = new Playback(core, this.speaking, () => this.mic.deafened);
    this.streams = new Streams(core);
    this.latency = new LatencyProbe(core, () => this.mic.track());
  }

  // ---- class-level operations (preferences and level reports) ----

  static noiseMode(prefs: PrefStore = defaultPrefs): NoiseMode {
    return readNoiseMode(prefs);
  }

  static gateSettings(prefs: PrefStore = defaultPrefs): GateSettings {
    return readGateSettings(prefs);
  }

  static onMicLevel(cb: (level: MicLevel) => void): () => void {
    return onMicLevel(cb);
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
    return this.streams.localSharing;
  }

  get localCameraOn(): boolean {
    return this.streams.localCameraOn;
  }

  get watchedIds(): Set<string> {
    return this.streams.watchedIds;
  }

  get isMuted(): boolean {
    return this.mic.muted;
  }

  get isDeafened(): boolean {
    return this.mic.deafened;
  }

  micTrack(): LkTrack | undefined {
    return this.mic.track();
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
    this.speaking.ensureAudio();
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
      for (const pub of p.trackPublications.values()) this.streams.applyStreamSubscription(pub, p);
    }
    await this.mic.apply();
    if (this.room !== room) return;
    try {
      await room.startAudio();
      if (!room.canPlaybackAudio) this.emit('audioBlocked', true);
    } catch {
      this.emit('audioBlocked', true);
    }
    this.latency.start();
    this.speaking.start();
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
    this.streams.reset();
    this.speaking.stop();
    this.latency.stop();
    this.playback.detachAll();
    this.mic.forgetProcessor();
    await room?.disconnect().catch(() => undefined);
    if (emit) this.emit('disconnected');
  }

  private roomOptions(): EngineRoomOptions {
    const opts: EngineRoomOptions = {
      adaptiveStream: false,
      dynacast: true,
      webAudioMix: true,
      audioCaptureDefaults: captureOptions(this.deps.prefs),
    };
    const speaker = readDevice(this.deps.prefs, 'audiooutput');
    if (speaker) opts.audioOutput = { deviceId: speaker };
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
        this.playback.trackSubscribed(track, pub, p);
        changed();
      }),
    );
    onRoom(
      room,
      RoomEv.TrackUnsubscribed,
      mine((track: LkTrack, pub: LkPublication, p: LkParticipant) => {
        this.playback.trackUnsubscribed(track, pub, p);
        changed();
      }),
    );
    onRoom(
      room,
      RoomEv.TrackPublished,
      mine((pub: LkRemotePublication, p: LkRemoteParticipant) => {
        this.streams.applyStreamSubscription(pub, p);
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
        if (pub.source === Source.ScreenShare && !this.streams.stopping) this.emit('shareEnded');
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

  getUserVolume(id: string): number {
    return this.playback.getUserVolume(id);
  }

  setUserVolume(id: string, v: number): void {
    this.playback.setUserVolume(id, v);
  }

  getStreamVolume(id: string): number {
    return this.playback.getStreamVolume(id);
  }

  setStreamVolume(id: string, v: number): void {
    this.playback.setStreamVolume(id, v);
  }

  async unblockAudio(): Promise<void> {
    this.speaking.ensureAudio();
    try {
      await this.room?.startAudio();
      this.emit('audioBlocked', !(this.room?.canPlaybackAudio ?? true));
    } catch {
      // stays blocked; the button remains
    }
  }

  // ---- microphone ----

  async setMuted(muted: boolean): Promise<void> {
    this.mic.muted = muted;
    await this.mic.apply();
  }

  async setDeafened(deafened: boolean): Promise<void> {
    this.mic.deafened = deafened;
    this.playback.applyAllVolumes();
    await this.mic.apply();
  }

  applyMicProcessor(): Promise<void> {
    return this.mic.applyProcessor();
  }

  setGateSettings(settings: GateSettings): Promise<void> {
    return this.mic.setGateSettings(settings);
  }

  setNoiseMode(mode: NoiseMode): Promise<void> {
    return this.mic.setNoiseMode(mode);
  }

  setAudioDevice(kind: AudioDeviceKind, deviceId: string): Promise<void> {
    return this.mic.setDevice(kind, deviceId);
  }

  // ---- camera and screen sharing ----

  setCameraEnabled(on: boolean): Promise<boolean> {
    return this.streams.setCameraEnabled(on);
  }

  cameraTrackOf(id: string): LkTrack | undefined {
    return this.streams.cameraTrackOf(id);
  }

  videoTrackOf(id: string, source: TrackSource): LkTrack | undefined {
    return this.streams.videoTrackOf(id, source);
  }

  isStreamSource(pub: LkPublication): boolean {
    return this.streams.isStreamSource(pub);
  }

  applyStreamSubscription(pub: LkPublication, p: LkParticipant): void {
    this.streams.applyStreamSubscription(pub, p);
  }

  watchStream(id: string, watching: boolean): void {
    this.streams.watchStream(id, watching);
  }

  isWatching(id: string): boolean {
    return this.streams.isWatching(id);
  }

  startScreenShare(): Promise<boolean> {
    return this.streams.startScreenShare();
  }

  stopScreenShare(): Promise<void> {
    return this.streams.stopScreenShare();
  }

  switchScreenShareSource(): Promise<boolean> {
    return this.streams.switchScreenShareSource();
  }

  screenTrackOf(id: string): LkTrack | undefined {
    return this.streams.screenTrackOf(id);
  }

  screenStatsOf(id: string): Promise<StreamStats | null> {
    return this.streams.screenStatsOf(id);
  }

  // ---- speaking and latency ----

  /** One pass of the speaking loop; public for tests that step time by hand. */
  speakingTick(now = Date.now()): void {
    this.speaking.tick(now);
  }

  probeLatency(): Promise<void> {
    return this.latency.probe();
  }
}
