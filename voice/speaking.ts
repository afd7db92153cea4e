// Client-side speaking detection: one short analyser window per audible
// microphone, read every 100 ms. The media server's speaker reports are not
// used, so the own user is measured on what is actually sent.

export const SPEAK_RMS = 0.02;
export const SPEAK_HOLD_MS = 350;
export const SPEAK_TICK_MS = 100;
export const SPEAK_WINDOW = 256;

/** RMS of 8-bit time-domain samples (128 = silence), on a −1 … 1 scale. */
export function rmsOfBytes(buf: Uint8Array): number {
  if (buf.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < buf.length; i++) {
    const v = (buf[i]! - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / buf.length);
}

export function isSpeaking(lastVoice: number | undefined, now: number): boolean {
  return lastVoice !== undefined && now - lastVoice < SPEAK_HOLD_MS;
}

export function sameSet<T>(a: ReadonlySet<T>, b: ReadonlySet<T>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

/** An analyser fed by one track; `rms` reads its newest window. */
export interface LevelTap {
  rms(): number;
  disconnect(): void;
}

/** The audio context used only for speaking analysis. */
export interface SpeakingAudio {
  /** The running context itself, when there is a real one. */
  readonly context?: AudioContext;
  /** Resumes the context when the platform suspended it. */
  resume(): void;
  /** Throws when no analyser can be built for the track. */
  tap(track: MediaStreamTrack): LevelTap;
}

export class WebSpeakingAudio implements SpeakingAudio {
  private readonly ctx = new AudioContext();

  get context(): AudioContext {
    return this.ctx;
  }

  resume(): void {
    if (this.ctx.state === 'suspended') void this.ctx.resume().catch(() => undefined);
  }

  tap(track: MediaStreamTrack): LevelTap {
    const source = this.ctx.createMediaStreamSource(new MediaStream([track]));
    const analyser = this.ctx.createAnalyser();
    analyser.fftSize = SPEAK_WINDOW;
    // Deliberately not connected to any output: it only measures.
    source.connect(analyser);
    const buf = new Uint8Array(SPEAK_WINDOW);
    return {
      rms: () => {
        analyser.getByteTimeDomainData(buf);
        return rmsOfBytes(buf);
      },
      disconnect: () => {
        try {
          source.disconnect();
        } catch {
          // already gone
        }
      },
    };
  }
}
