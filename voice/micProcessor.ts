// `vorna-mic`: the track processor that turns the captured microphone into
// what is sent — optional RNNoise, then the gate, on the audio thread.
import gateWorkletUrl from './worklets/gateWorklet.ts?worker&url';
import rnnoiseWorkletUrl from './worklets/rnnoiseWorklet.ts?worker&url';
import { loadRnnoiseModule } from './rnnoiseLoader';
import type { GateSettings, MicLevel } from './types';

export interface MicProcessorOptions {
  rnnoise: boolean;
  gate: GateSettings;
  onLevel: (level: MicLevel) => void;
}

/** What the engine needs of a processor (the fake in tests has the same). */
export interface MicProcessorLike {
  readonly name: string;
  readonly hasRnnoise: boolean;
  processedTrack?: MediaStreamTrack | undefined;
  init(opts: { track: MediaStreamTrack }): Promise<void>;
  restart(opts: { track: MediaStreamTrack }): Promise<void>;
  destroy(): Promise<void>;
  setGate(gate: GateSettings): void;
  /** Wakes the processing context if the platform suspended it. */
  resume(): void;
}

export class MicProcessor implements MicProcessorLike {
  readonly name = 'vorna-mic';
  processedTrack?: MediaStreamTrack | undefined;
  private readonly opts: MicProcessorOptions;
  private ctx: AudioContext | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private rnnoise: AudioWorkletNode | null = null;
  private gate: AudioWorkletNode | null = null;
  private sourceTrack: MediaStreamTrack | null = null;

  constructor(opts: MicProcessorOptions) {
    this.opts = { ...opts };
  }

  get hasRnnoise(): boolean {
    return this.opts.rnnoise;
  }

  async init({ track }: { track: MediaStreamTrack }): Promise<void> {
    this.sourceTrack = track;
    const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
    this.ctx = ctx;
    try {
      const module = this.opts.rnnoise ? await loadRnnoiseModule() : null;
      await ctx.audioWorklet.addModule(gateWorkletUrl);
      if (module) await ctx.audioWorklet.addModule(rnnoiseWorkletUrl);
      const source = ctx.createMediaStreamSource(new MediaStream([track]));
      this.source = source;
      let prev: AudioNode = source;
      if (module) {
        this.rnnoise = new AudioWorkletNode(ctx, 'vorna-rnnoise', {
          numberOfInputs: 1,
          numberOfOutputs: 1,
          outputChannelCount: [1],
          channelCount: 1,
          channelCountMode: 'explicit',
          processorOptions: { module },
        });
        prev.connect(this.rnnoise);
        prev = this.rnnoise;
      }
      // The settings travel with the node so its first block already obeys them.
      const gate = new AudioWorkletNode(ctx, 'vorna-gate', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        processorOptions: { gate: this.opts.gate },
      });
      this.gate = gate;
      gate.port.onmessage = (e: MessageEvent<MicLevel>) => this.opts.onLevel(e.data);
      prev.connect(gate);
      const dest = ctx.createMediaStreamDestination();
      gate.connect(dest);
      this.processedTrack = dest.stream.getAudioTracks()[0];
      this.resume();
    } catch (err) {
      await this.destroy();
      throw err;
    }
  }

  async restart(opts: { track: MediaStreamTrack }): Promise<void> {
    // The client also restarts processors when it moves a track to another
    // audio context (as it does on publishing). This graph runs in a context
    // of its own, so the same source needs no rebuild; a new one does.
    if (this.ctx && this.processedTrack && opts.track === this.sourceTrack) return;
    await this.destroy();
    await this.init(opts);
  }

  async destroy(): Promise<void> {
    const ctx = this.ctx;
    this.ctx = null;
    this.processedTrack?.stop();
    this.processedTrack = undefined;
    try {
      this.rnnoise?.port.postMessage('destroy');
      this.rnnoise?.disconnect();
      this.gate?.port.close();
      this.gate?.disconnect();
      this.source?.disconnect();
    } catch {
      // tearing down: nothing left to save
    }
    this.rnnoise = null;
    this.gate = null;
    this.source = null;
    await ctx?.close().catch(() => undefined);
  }

  setGate(gate: GateSettings): void {
    this.opts.gate = { ...gate };
    this.gate?.port.postMessage(this.opts.gate);
  }

  resume(): void {
    if (this.ctx?.state === 'suspended') void this.ctx.resume().catch(() => undefined);
  }
}
