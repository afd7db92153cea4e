// Interface cues, synthesized from a small table of tones: there are no sound
// files to ship or load, and a cue costs two or three oscillators.
import { getPref, setPref } from '../net/prefs';

export type ToneType = 'sine' | 'triangle';

export interface Tone {
  freq: number;
  /** Start offset in seconds from the moment the sound is played. */
  at: number;
  duration?: number;
  type?: ToneType;
  peak?: number;
}

export type SoundName =
  | 'join'
  | 'leave'
  | 'mute'
  | 'unmute'
  | 'deafen'
  | 'undeafen'
  | 'shareStart'
  | 'shareStop'
  | 'liveStart'
  | 'dm'
  | 'viewerJoin'
  | 'viewerLeave';

const tri = 'triangle' as const;

export const SOUND_TONES: Readonly<Record<SoundName, readonly Tone[]>> = {
  join: [
    { freq: 392, at: 0 },
    { freq: 523.25, at: 0.08, duration: 0.14 },
  ],
  leave: [
    { freq: 523.25, at: 0 },
    { freq: 392, at: 0.08, duration: 0.14 },
  ],
  mute: [{ freq: 330, at: 0, type: tri }],
  unmute: [{ freq: 520, at: 0, type: tri }],
  deafen: [
    { freq: 440, at: 0, type: tri },
    { freq: 294, at: 0.07, type: tri },
  ],
  undeafen: [
    { freq: 294, at: 0, type: tri },
    { freq: 440, at: 0.07, type: tri },
  ],
  shareStart: [
    { freq: 660, at: 0 },
    { freq: 880, at: 0.07 },
  ],
  shareStop: [
    { freq: 880, at: 0 },
    { freq: 660, at: 0.07 },
  ],
  liveStart: [
    { freq: 523.25, at: 0 },
    { freq: 659.25, at: 0.07 },
    { freq: 783.99, at: 0.14, duration: 0.16 },
  ],
  dm: [
    { freq: 880, at: 0, duration: 0.08, peak: 0.08 },
    { freq: 1174.66, at: 0.09, duration: 0.14, peak: 0.08 },
  ],
  viewerJoin: [{ freq: 740, at: 0, duration: 0.07, type: tri, peak: 0.07 }],
  viewerLeave: [
    { freq: 740, at: 0, duration: 0.05, type: tri, peak: 0.06 },
    { freq: 520, at: 0.06, duration: 0.08, type: tri, peak: 0.06 },
  ],
};

export const SFX_KEY = 'vorna.sfx';

/** Exponential ramps cannot reach 0, so the envelope starts and ends here. */
const SILENT_GAIN = 1e-4;
const ATTACK_S = 0.012;
/** Oscillators run a little past the fade so the ramp's tail is not clipped. */
const STOP_TAIL_S = 0.05;

/** The slice of Web Audio the cues use, so tests can hand in a recorder. */
export interface AudioParamLike {
  setValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
}
export interface AudioNodeLike {
  connect(dest: AudioNodeLike): unknown;
}
export interface OscillatorLike extends AudioNodeLike {
  type: OscillatorType;
  frequency: { value: number };
  start(when: number): void;
  stop(when: number): void;
}
export interface GainLike extends AudioNodeLike {
  gain: AudioParamLike;
}
export interface AudioContextLike {
  readonly currentTime: number;
  readonly state: string;
  readonly destination: AudioNodeLike;
  resume(): Promise<void>;
  createOscillator(): OscillatorLike;
  createGain(): GainLike;
}

/** Key-value preference access; reads may throw when the store is unavailable. */
export interface SoundPrefs {
  get(key: string): string | null | undefined;
  set(key: string, value: string): void;
}

export interface InterfaceSoundsOptions {
  createContext?: () => AudioContextLike;
  prefs?: SoundPrefs;
}

function defaultContext(): AudioContextLike {
  return new AudioContext() as unknown as AudioContextLike;
}

// Through the page's preference store, so the host's prefs.json mirror sees the switch.
const pagePrefs: SoundPrefs = {
  get: () => getPref(SFX_KEY),
  set: (_key, value) => setPref(SFX_KEY, value),
};

export class InterfaceSounds {
  private ctx: AudioContextLike | null = null;
  private readonly createContext: () => AudioContextLike;
  private readonly prefs: SoundPrefs;

  constructor(opts: InterfaceSoundsOptions = {}) {
    this.createContext = opts.createContext ?? defaultContext;
    this.prefs = opts.prefs ?? pagePrefs;
  }

  sfxEnabled(): boolean {
    try {
      return this.prefs.get(SFX_KEY) !== 'off';
    } catch {
      // An unreadable store must not silence the cues.
      return true;
    }
  }

  setSfxEnabled(on: boolean): void {
    try {
      this.prefs.set(SFX_KEY, on ? 'on' : 'off');
    } catch {
      /* the switch keeps its old value next time; nothing to report */
    }
  }

  playTones(tones: readonly Tone[]): void {
    if (!this.sfxEnabled()) return;
    const ctx = this.context();
    if (!ctx) return;
    try {
      if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
      const t0 = ctx.currentTime;
      for (const tone of tones) {
        const duration = tone.duration ?? 0.09;
        const peak = tone.peak ?? 0.1;
        const m = t0 + tone.at;
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = tone.type ?? 'sine';
        osc.frequency.value = tone.freq;
        gain.gain.setValueAtTime(SILENT_GAIN, m);
        gain.gain.exponentialRampToValueAtTime(peak, m + ATTACK_S);
        gain.gain.exponentialRampToValueAtTime(SILENT_GAIN, m + duration);
        osc.connect(gain);
        gain.connect(ctx.destination);
        osc.start(m);
        osc.stop(m + duration + STOP_TAIL_S);
      }
    } catch {
      // A failing output device makes the cue silent.
    }
  }

  play(name: SoundName): void {
    this.playTones(SOUND_TONES[name]);
  }

  join(): void {
    this.play('join');
  }
  leave(): void {
    this.play('leave');
  }
  mute(): void {
    this.play('mute');
  }
  unmute(): void {
    this.play('unmute');
  }
  deafen(): void {
    this.play('deafen');
  }
  undeafen(): void {
    this.play('undeafen');
  }
  shareStart(): void {
    this.play('shareStart');
  }
  shareStop(): void {
    this.play('shareStop');
  }
  liveStart(): void {
    this.play('liveStart');
  }
  dm(): void {
    this.play('dm');
  }
  viewerJoin(): void {
    this.play('viewerJoin');
  }
  viewerLeave(): void {
    this.play('viewerLeave');
  }

  private context(): AudioContextLike | null {
    if (this.ctx) return this.ctx;
    try {
      this.ctx = this.createContext();
    } catch {
      return null;
    }
    return this.ctx;
  }
}

/** The page's one instance; its audio context is created on the first cue. */
export const interfaceSounds = new InterfaceSounds();
