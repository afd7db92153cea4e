// What the voice engine's pieces share: its events, its dependencies and the
// room of the current call.
import { api } from '../net/api';
import { createLiveKitMicTrack, createLiveKitRoom, preloadLiveKit } from './livekitRoom';
import { MicProcessor, type MicProcessorLike, type MicProcessorOptions } from './micProcessor';
import { loadRnnoiseModule } from './rnnoiseLoader';
import type { LkLocalAudioTrack, LkRemoteAudioTrack, LkRoom, LkTrack, RoomFactory } from './room';
import { defaultPrefs, readDevice, readNoiseMode, type PrefStore } from './settings';
import { interfaceSounds, type SoundName } from './sounds';
import { WebSpeakingAudio, type SpeakingAudio } from './speaking';

export interface VoiceEvents {
  connected: (roomId: string) => void;
  disconnected: () => void;
  roomChanged: () => void;
  shareEnded: () => void;
  speakingChanged: (ids: Set<string>) => void;
  audioBlocked: (blocked: boolean) => void;
  latency: (ms: number) => void;
}

export interface CaptureOptions {
  deviceId?: string;
  echoCancellation: true;
  noiseSuppression: boolean;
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

export function defaultDeps(): VoiceEngineDeps {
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

/** The engine as its pieces see it. */
export interface EngineCore {
  readonly deps: VoiceEngineDeps;
  /** The room of the current call, or of a join under way; null out of a call. */
  room(): LkRoom | null;
  emit<K extends keyof VoiceEvents>(event: K, ...args: Parameters<VoiceEvents[K]>): void;
}

/** Microphone capture as the preferences ask for it. */
export function captureOptions(prefs: PrefStore): CaptureOptions {
  const opts: CaptureOptions = {
    echoCancellation: true,
    noiseSuppression: readNoiseMode(prefs) === 'browser',
  };
  const mic = readDevice(prefs, 'audioinput');
  if (mic) opts.deviceId = mic;
  return opts;
}

export function isRemoteAudio(t: LkTrack | undefined): t is LkRemoteAudioTrack {
  return !!t && t.kind === 'audio' && typeof (t as Partial<LkRemoteAudioTrack>).setVolume === 'function';
}

export function safeSet(prefs: PrefStore, key: `vorna.${string}`, value: string): void {
  try {
    prefs.set(key, value);
  } catch {
    // preference lost; the value still applies in memory
  }
}
