// The own microphone in a call: published while neither muted nor deafened,
// through the noise suppressor and the gate when the preferences want them,
// with its device, noise and gate settings changeable mid-call.
import { captureOptions, safeSet, type EngineCore } from './engineCore';
import type { MicProcessorLike } from './micProcessor';
import { callLocal, getPublication, Source, type LkLocalAudioTrack, type LkRoom, type LkTrack } from './room';
import { KEYS, readGateSettings, readNoiseMode } from './settings';
import type { AudioDeviceKind, GateSettings, MicLevel, NoiseMode } from './types';

/** A published track that may be the local microphone (its calls then exist). */
type ProcessedTrack = LkTrack &
  Partial<Pick<LkLocalAudioTrack, 'setProcessor' | 'stopProcessor' | 'restartTrack'>>;

const levelListeners = new Set<(level: MicLevel) => void>();

/** Reports the processed microphone's level while a processor runs; returns the unsubscribe. */
export function onMicLevel(cb: (level: MicLevel) => void): () => void {
  levelListeners.add(cb);
  return () => {
    levelListeners.delete(cb);
  };
}

export class Microphone {
  muted = false;
  deafened = false;
  private micProcessor: MicProcessorLike | null = null;

  /** @param audioContext the context a processed capture joins, when there is one. */
  constructor(
    private readonly core: EngineCore,
    private readonly audioContext: () => AudioContext | undefined,
  ) {}

  private get prefs() {
    return this.core.deps.prefs;
  }

  /** The processor attached to the current capture, if any. */
  get processor(): MicProcessorLike | null {
    return this.micProcessor;
  }

  /**
   * Forgets the processor of a call that ended: it belonged to that room's
   * microphone track, which the client stops with the room; keeping it would
   * skip processing on the next call's new track.
   */
  forgetProcessor(): void {
    this.micProcessor = null;
  }

  track(): LkTrack | undefined {
    const room = this.core.room();
    return room ? getPublication(room.localParticipant, Source.Microphone)?.track : undefined;
  }

  async apply(): Promise<void> {
    const room = this.core.room();
    if (!room) return;
    const on = !this.muted && !this.deafened;
    if (on && !this.track() && this.processorWanted() && (await this.publishProcessed(room))) return;
    try {
      await callLocal(
        room.localParticipant,
        'setMicrophoneEnabled',
        on,
        on ? captureOptions(this.prefs) : undefined,
      );
    } catch {
      return;
    }
    if (on && this.core.room() === room) await this.applyProcessor();
  }

  /**
   * The first capture of a call when a processor is wanted: capture, attach
   * the processor, then publish, so not a frame of raw audio goes out.
   * Returns false when that could not be done; the caller then publishes the
   * plain way and attaches the processor afterwards.
   */
  private async publishProcessed(room: LkRoom): Promise<boolean> {
    const processor = this.newProcessor();
    let track: LkLocalAudioTrack | null = null;
    try {
      track = await this.core.deps.createMicTrack(captureOptions(this.prefs));
      await track.setAudioContext(this.audioContext());
      await track.setProcessor(processor as never);
      if (this.core.room() !== room) throw new Error('left while capturing');
      await room.localParticipant.publishTrack(track as never, { source: Source.Microphone } as never);
    } catch {
      // Stopping the track also ends a processor attached to it.
      track?.stop();
      void processor.destroy().catch(() => undefined);
      return false;
    }
    if (this.core.room() === room) this.micProcessor = processor;
    return true;
  }

  private processorWanted(): boolean {
    return readNoiseMode(this.prefs) === 'rnnoise' || readGateSettings(this.prefs).mode !== 'off';
  }

  private newProcessor(): MicProcessorLike {
    return this.core.deps.createMicProcessor({
      rnnoise: readNoiseMode(this.prefs) === 'rnnoise',
      gate: readGateSettings(this.prefs),
      onLevel: (level) => {
        for (const cb of [...levelListeners]) cb(level);
      },
    });
  }

  async applyProcessor(): Promise<void> {
    const track = this.track() as ProcessedTrack | undefined;
    if (!track || typeof track.setProcessor !== 'function') return;
    const rnnoise = readNoiseMode(this.prefs) === 'rnnoise';
    if (!this.processorWanted()) {
      if (this.micProcessor) {
        this.micProcessor = null;
        await track.stopProcessor?.().catch(() => undefined);
      }
      return;
    }
    if (this.micProcessor && this.micProcessor.hasRnnoise === rnnoise) {
      this.micProcessor.setGate(readGateSettings(this.prefs));
      return;
    }
    if (this.micProcessor) {
      this.micProcessor = null;
      await track.stopProcessor?.().catch(() => undefined);
    }
    const processor = this.newProcessor();
    try {
      await track.setProcessor(processor as never);
      this.micProcessor = processor;
    } catch {
      this.micProcessor = null;
    }
  }

  async setGateSettings(settings: GateSettings): Promise<void> {
    safeSet(this.prefs, KEYS.micGate, JSON.stringify(settings));
    if (this.micProcessor) {
      this.micProcessor.setGate(settings);
      if (settings.mode === 'off' && !this.micProcessor.hasRnnoise) await this.applyProcessor();
      return;
    }
    if (settings.mode !== 'off' && this.core.room() && !this.muted && !this.deafened)
      await this.applyProcessor();
  }

  async setNoiseMode(mode: NoiseMode): Promise<void> {
    safeSet(this.prefs, KEYS.noiseMode, mode);
    if (!this.core.room() || this.muted || this.deafened) return;
    const track = this.track() as ProcessedTrack | undefined;
    try {
      if (this.micProcessor) {
        this.micProcessor = null;
        await track?.stopProcessor?.().catch(() => undefined);
      }
      await track?.restartTrack?.(captureOptions(this.prefs));
      await this.applyProcessor();
    } catch {
      // the raw capture keeps going
    }
  }

  async setDevice(kind: AudioDeviceKind, deviceId: string): Promise<void> {
    safeSet(this.prefs, kind === 'audioinput' ? KEYS.micId : KEYS.speakerId, deviceId);
    try {
      await this.core.room()?.switchActiveDevice(kind, deviceId);
    } catch {
      // the stored choice applies at the next capture
    }
  }
}
