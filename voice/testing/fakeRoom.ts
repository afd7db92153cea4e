// A stand-in for a LiveKit room with the shape the engine relies on, so the
// engine's rules can be checked without a media server.
import type { MicProcessorLike, MicProcessorOptions } from '../micProcessor';
import type { EngineRoomOptions, LkRoom } from '../room';
import type { LevelTap, SpeakingAudio } from '../speaking';
import type { GateSettings } from '../types';

let nextId = 1;

export class FakeMediaTrack {
  readonly id = `mst-${nextId++}`;
  stopped = false;
  constraints: unknown = null;
  stop(): void {
    this.stopped = true;
  }
  async applyConstraints(c: unknown): Promise<void> {
    this.constraints = c;
  }
}

export class FakeTrack {
  isMuted = false;
  volume: number | undefined;
  attached = 0;
  currentBitrate = 0;
  stats: unknown[] = [];
  processor: MicProcessorLike | null = null;
  restartedWith: unknown[] = [];
  audioContext: AudioContext | undefined;
  stopped = false;
  private readonly raw = new FakeMediaTrack();
  constructor(
    readonly kind: 'audio' | 'video',
    readonly source: string,
    readonly remote = true,
  ) {}
  get mediaStreamTrack(): MediaStreamTrack {
    return (this.processor?.processedTrack ?? this.raw) as unknown as MediaStreamTrack;
  }
  async getRTCStatsReport(): Promise<RTCStatsReport | undefined> {
    return new Map(this.stats.map((s, i) => [String(i), s])) as unknown as RTCStatsReport;
  }
  attach(): HTMLMediaElement {
    this.attached++;
    return { remove: () => undefined } as unknown as HTMLMediaElement;
  }
  detach(): HTMLMediaElement[] {
    this.attached = 0;
    return [];
  }
  setVolume(v: number): void {
    this.volume = v;
  }
  async setProcessor(p: MicProcessorLike): Promise<void> {
    await this.processor?.destroy();
    await p.init({ track: this.raw as unknown as MediaStreamTrack });
    this.processor = p;
  }
  async setAudioContext(ctx: AudioContext | undefined): Promise<void> {
    this.audioContext = ctx;
  }
  stop(): void {
    this.stopped = true;
    void this.stopProcessor();
  }
  async stopProcessor(): Promise<void> {
    await this.processor?.destroy();
    this.processor = null;
  }
  async restartTrack(options?: unknown): Promise<void> {
    this.restartedWith.push(options);
    if (this.processor) await this.processor.restart({ track: this.raw as unknown as MediaStreamTrack });
  }
}

export class FakePublication {
  subscribed: boolean | undefined;
  /** Whether processed audio was in place when the track was published. */
  processedAtPublish = false;
  constructor(
    readonly track: FakeTrack | undefined,
    readonly source: string,
    readonly kind: 'audio' | 'video',
  ) {}
  get isMuted(): boolean {
    return this.track?.isMuted ?? false;
  }
  get isSubscribed(): boolean {
    return this.subscribed ?? true;
  }
  setSubscribed(b: boolean): void {
    this.subscribed = b;
  }
}

export class FakeParticipant {
  readonly trackPublications = new Map<string, FakePublication>();
  constructor(readonly identity: string) {}
  add(source: string, kind: 'audio' | 'video', remote = true): FakePublication {
    return this.addTrack(new FakeTrack(kind, source, remote));
  }
  addTrack(track: FakeTrack): FakePublication {
    const pub = new FakePublication(track, track.source, track.kind);
    this.trackPublications.set(`${track.source}-${nextId++}`, pub);
    return pub;
  }
  remove(source: string): FakePublication | undefined {
    for (const [k, p] of this.trackPublications) {
      if (p.source === source) {
        this.trackPublications.delete(k);
        return p;
      }
    }
    return undefined;
  }
  getTrackPublication(source: string): FakePublication | undefined {
    return [...this.trackPublications.values()].find((p) => p.source === source);
  }
  get isCameraEnabled(): boolean {
    return !!this.getTrackPublication('camera') && !this.getTrackPublication('camera')!.isMuted;
  }
  get isScreenShareEnabled(): boolean {
    return !!this.getTrackPublication('screen_share');
  }
}

export class FakeLocalParticipant extends FakeParticipant {
  micCalls: Array<{ enabled: boolean; options: unknown }> = [];
  shareCalls: Array<{ enabled: boolean; options: unknown; publish: unknown }> = [];
  failMic = false;
  failShare = false;
  constructor(
    identity: string,
    private readonly room: FakeRoom,
  ) {
    super(identity);
  }
  async setMicrophoneEnabled(enabled: boolean, options?: unknown): Promise<unknown> {
    this.micCalls.push({ enabled, options });
    if (this.failMic) throw new Error('no microphone');
    let pub = this.getTrackPublication('microphone');
    if (enabled && !pub) pub = await this.publishTrack(new FakeTrack('audio', 'microphone', false));
    if (pub?.track) pub.track.isMuted = !enabled;
    return pub;
  }
  async publishTrack(track: FakeTrack): Promise<FakePublication> {
    if (this.failMic) throw new Error('publish failed');
    const pub = this.addTrack(track);
    pub.processedAtPublish = !!track.processor?.processedTrack;
    this.room.emit('localTrackPublished', pub, this);
    return pub;
  }
  async setCameraEnabled(enabled: boolean): Promise<unknown> {
    if (enabled && !this.getTrackPublication('camera')) this.add('camera', 'video', false);
    if (!enabled) this.remove('camera');
    return undefined;
  }
  async setScreenShareEnabled(enabled: boolean, options?: unknown, publish?: unknown): Promise<unknown> {
    this.shareCalls.push({ enabled, options, publish });
    if (enabled) {
      if (this.failShare) throw new Error('picker cancelled');
      this.add('screen_share', 'video', false);
    } else {
      const pub = this.remove('screen_share');
      this.remove('screen_share_audio');
      // The client reports the unpublish before the call returns.
      if (pub) this.room.emit('localTrackUnpublished', pub, this);
    }
    return undefined;
  }
  /** The system ended the capture without the engine asking. */
  endShareExternally(): void {
    const pub = this.remove('screen_share');
    if (pub) this.room.emit('localTrackUnpublished', pub, this);
  }
}

export class FakeRoom {
  readonly localParticipant: FakeLocalParticipant;
  readonly remoteParticipants = new Map<string, FakeParticipant>();
  canPlaybackAudio = true;
  connectedTo: { url: string; token: string } | null = null;
  disconnected = false;
  failConnect = false;
  failStartAudio = false;
  switched: Array<[string, string]> = [];
  private readonly listeners = new Map<string, Array<(...a: unknown[]) => void>>();

  constructor(
    readonly options: EngineRoomOptions,
    selfId: string,
  ) {
    this.localParticipant = new FakeLocalParticipant(selfId, this);
  }
  on(event: string, fn: (...a: unknown[]) => void): this {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), fn]);
    return this;
  }
  emit(event: string, ...args: unknown[]): void {
    for (const fn of this.listeners.get(event) ?? []) fn(...args);
  }
  async connect(url: string, token: string): Promise<void> {
    if (this.failConnect) throw new Error('connect failed');
    this.connectedTo = { url, token };
  }
  async disconnect(): Promise<void> {
    if (this.disconnected) return;
    this.disconnected = true;
    this.emit('disconnected');
  }
  async startAudio(): Promise<void> {
    if (this.failStartAudio) throw new Error('blocked');
  }
  async switchActiveDevice(kind: MediaDeviceKind, id: string): Promise<boolean> {
    this.switched.push([kind, id]);
    return true;
  }
  /** A remote user already in the room (or arriving) with a microphone. */
  addRemote(
    id: string,
    ...sources: Array<'microphone' | 'camera' | 'screen_share' | 'screen_share_audio'>
  ): FakeParticipant {
    const p = new FakeParticipant(id);
    for (const s of sources) p.add(s, s === 'camera' || s === 'screen_share' ? 'video' : 'audio');
    this.remoteParticipants.set(id, p);
    return p;
  }
  /** Delivers every audio track of a participant as subscribed. */
  subscribeAll(p: FakeParticipant): void {
    for (const pub of p.trackPublications.values()) this.emit('trackSubscribed', pub.track, pub, p);
  }
  asRoom(): LkRoom {
    return this as unknown as LkRoom;
  }
}

export class FakeProcessor implements MicProcessorLike {
  readonly name = 'vorna-mic';
  processedTrack: MediaStreamTrack | undefined;
  gate: GateSettings;
  initCount = 0;
  destroyed = false;
  constructor(
    readonly opts: MicProcessorOptions,
    /** Stands for stages that cannot be built: init fails. */
    readonly unbuildable = false,
  ) {
    this.gate = opts.gate;
  }
  get hasRnnoise(): boolean {
    return this.opts.rnnoise;
  }
  async init(): Promise<void> {
    this.initCount++;
    if (this.unbuildable) throw new Error('no audio worklets');
    this.processedTrack = new FakeMediaTrack() as unknown as MediaStreamTrack;
  }
  async restart(): Promise<void> {
    await this.destroy();
    await this.init();
  }
  async destroy(): Promise<void> {
    this.destroyed = true;
    this.processedTrack = undefined;
  }
  setGate(g: GateSettings): void {
    this.gate = g;
  }
  resume(): void {}
}

/** Speaking analysis whose level per media track id the test sets. */
export class FakeSpeakingAudio implements SpeakingAudio {
  readonly levels = new Map<string, number>();
  readonly tapped: string[] = [];
  resume(): void {}
  tap(track: MediaStreamTrack): LevelTap {
    this.tapped.push(track.id);
    return { rms: () => this.levels.get(track.id) ?? 0, disconnect: () => undefined };
  }
}

export class MemoryPrefs {
  readonly map = new Map<string, string>();
  constructor(init: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(init)) this.map.set(k, v);
  }
  get(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  set(key: string, value: string): void {
    this.map.set(key, value);
  }
}
