// The part of a LiveKit room the voice engine relies on, as plain structural
// types. The real `Room` of livekit-client satisfies them (checked in
// livekitRoom.ts); tests hand the engine a fake with the same shape. Keeping
// livekit-client out of the types also keeps it out of the start-up bundle.

export const Source = {
  Camera: 'camera',
  Microphone: 'microphone',
  ScreenShare: 'screen_share',
  ScreenShareAudio: 'screen_share_audio',
} as const;
export type TrackSource = (typeof Source)[keyof typeof Source] | 'unknown';

export const RoomEv = {
  TrackSubscribed: 'trackSubscribed',
  TrackUnsubscribed: 'trackUnsubscribed',
  TrackPublished: 'trackPublished',
  TrackUnpublished: 'trackUnpublished',
  ParticipantConnected: 'participantConnected',
  ParticipantDisconnected: 'participantDisconnected',
  TrackMuted: 'trackMuted',
  TrackUnmuted: 'trackUnmuted',
  LocalTrackPublished: 'localTrackPublished',
  LocalTrackUnpublished: 'localTrackUnpublished',
  AudioPlaybackStatusChanged: 'audioPlaybackChanged',
  Disconnected: 'disconnected',
} as const;
export type RoomEventName = (typeof RoomEv)[keyof typeof RoomEv];

export interface LkTrack {
  readonly kind: string;
  readonly source: string;
  readonly isMuted: boolean;
  readonly mediaStreamTrack: MediaStreamTrack;
  readonly currentBitrate: number;
  getRTCStatsReport(): Promise<RTCStatsReport | undefined>;
  attach(): HTMLMediaElement;
  attach(element: HTMLMediaElement): HTMLMediaElement;
  detach(): HTMLMediaElement[];
}

export interface LkRemoteAudioTrack extends LkTrack {
  setVolume(volume: number): void;
}

export interface LkLocalAudioTrack extends LkTrack {
  setProcessor(processor: never): Promise<void>;
  stopProcessor(): Promise<void>;
  restartTrack(options?: unknown): Promise<void>;
  /** Processors can only be set once the track has an audio context. */
  setAudioContext(context: AudioContext | undefined): Promise<void>;
  stop(): void;
}

export interface LkPublication {
  readonly kind: string;
  readonly source: string;
  readonly track?: LkTrack | undefined;
  readonly isMuted: boolean;
}

export interface LkRemotePublication extends LkPublication {
  setSubscribed(subscribed: boolean): void;
  readonly isSubscribed: boolean;
}

export interface LkParticipant {
  readonly identity: string;
  readonly trackPublications: ReadonlyMap<string, LkPublication>;
  getTrackPublication(source: never): LkPublication | undefined;
  readonly isCameraEnabled: boolean;
  readonly isScreenShareEnabled: boolean;
}

export interface LkRemoteParticipant extends LkParticipant {
  readonly trackPublications: ReadonlyMap<string, LkRemotePublication>;
}

export interface LkLocalParticipant extends LkParticipant {
  setMicrophoneEnabled(enabled: boolean, options?: never): Promise<unknown>;
  publishTrack(track: never, options?: never): Promise<unknown>;
  setCameraEnabled(enabled: boolean, options?: never): Promise<unknown>;
  setScreenShareEnabled(enabled: boolean, options?: never, publishOptions?: never): Promise<unknown>;
}

export interface LkRoom {
  readonly localParticipant: LkLocalParticipant;
  readonly remoteParticipants: ReadonlyMap<string, LkRemoteParticipant>;
  readonly canPlaybackAudio: boolean;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  startAudio(): Promise<void>;
  switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<unknown>;
  on(event: string, listener: (...args: never[]) => void): unknown;
}

/** Room options the engine sets; everything else keeps the client defaults. */
export interface EngineRoomOptions {
  adaptiveStream: false;
  dynacast: true;
  webAudioMix: true;
  audioCaptureDefaults: { deviceId?: string; echoCancellation: true; noiseSuppression: boolean };
  audioOutput?: { deviceId: string };
}

export type RoomFactory = (options: EngineRoomOptions) => Promise<LkRoom>;

/* Typed accessors: the structural types above use `never` parameters so the
   real, more specific livekit-client signatures stay assignable. */

export function getPublication(p: LkParticipant, source: TrackSource): LkPublication | undefined {
  return (p.getTrackPublication as (s: string) => LkPublication | undefined)(source);
}

export function onRoom(room: LkRoom, event: RoomEventName, fn: (...args: unknown[]) => void): void {
  (room.on as (e: string, l: (...a: unknown[]) => void) => unknown).call(room, event, fn);
}

export function callLocal<K extends 'setMicrophoneEnabled' | 'setCameraEnabled' | 'setScreenShareEnabled'>(
  lp: LkLocalParticipant,
  method: K,
  enabled: boolean,
  options?: unknown,
  publishOptions?: unknown,
): Promise<unknown> {
  const fn = lp[method] as (e: boolean, o?: unknown, p?: unknown) => Promise<unknown>;
  return fn.call(lp, enabled, options, publishOptions);
}
