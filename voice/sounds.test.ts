import { describe, expect, it } from 'vitest';
import { InterfaceSounds, SFX_KEY, type AudioContextLike, type SoundName, type SoundPrefs } from './sounds';

interface Scheduled {
  type: string;
  freq: number;
  start: number;
  stop: number;
  gain: Array<[string, number, number]>;
}

/** Records every oscillator and the envelope of the gain it feeds, instead of making sound. */
function fakeContext(now = 10, state = 'running') {
  const tones: Scheduled[] = [];
  let resumed = 0;
  const ctx: AudioContextLike = {
    currentTime: now,
    state,
    destination: { connect: () => undefined },
    resume: async () => {
      resumed++;
    },
    createOscillator() {
      const rec: Scheduled = { type: '', freq: 0, start: NaN, stop: NaN, gain: [] };
      tones.push(rec);
      const osc = {
        type: 'sine' as OscillatorType,
        frequency: { value: 0 },
        connect: (g: unknown) => {
          rec.gain = (g as { events: Scheduled['gain'] }).events;
        },
        start: (t: number) => {
          Object.assign(rec, { start: t, type: osc.type, freq: osc.frequency.value });
        },
        stop: (t: number) => {
          rec.stop = t;
        },
      };
      return osc;
    },
    createGain() {
      const events: Scheduled['gain'] = [];
      return {
        events,
        connect: () => undefined,
        gain: {
          setValueAtTime: (v: number, t: number) => events.push(['set', v, t]),
          exponentialRampToValueAtTime: (v: number, t: number) => events.push(['exp', v, t]),
        },
      };
    },
  };
  return { ctx, tones, resumed: () => resumed };
}

function memPrefs(initial: Record<string, string> = {}): SoundPrefs & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, get: (k) => data[k] ?? null, set: (k, v) => void (data[k] = v) };
}

const close = (a: number, b: number) => Math.abs(a - b) < 1e-9;

describe('InterfaceSounds scheduling', () => {
  // [sound, [freq, at, duration, type, peak] per tone]
  const cases: Array<[SoundName, Array<[number, number, number, string, number]>]> = [
    [
      'join',
      [
        [392, 0, 0.09, 'sine', 0.1],
        [523.25, 0.08, 0.14, 'sine', 0.1],
      ],
    ],
    [
      'deafen',
      [
        [440, 0, 0.09, 'triangle', 0.1],
        [294, 0.07, 0.09, 'triangle', 0.1],
      ],
    ],
    [
      'liveStart',
      [
        [523.25, 0, 0.09, 'sine', 0.1],
        [659.25, 0.07, 0.09, 'sine', 0.1],
        [783.99, 0.14, 0.16, 'sine', 0.1],
      ],
    ],
    [
      'dm',
      [
        [880, 0, 0.08, 'sine', 0.08],
        [1174.66, 0.09, 0.14, 'sine', 0.08],
      ],
    ],
    ['viewerJoin', [[740, 0, 0.07, 'triangle', 0.07]]],
    [
      'viewerLeave',
      [
        [740, 0, 0.05, 'triangle', 0.06],
        [520, 0.06, 0.08, 'triangle', 0.06],
      ],
    ],
    ['mute', [[330, 0, 0.09, 'triangle', 0.1]]],
  ];

  it.each(cases)('%s schedules its tones with the exact envelope', (name, expected) => {
    const t0 = 10;
    const { ctx, tones } = fakeContext(t0);
    const s = new InterfaceSounds({ createContext: () => ctx, prefs: memPrefs() });
    s[name]();
    expect(tones).toHaveLength(expected.length);
    expected.forEach(([freq, at, duration, type, peak], i) => {
      const tone = tones[i]!;
      const m = t0 + at;
      expect(tone.freq).toBe(freq);
      expect(tone.type).toBe(type);
      expect(close(tone.start, m)).toBe(true);
      expect(close(tone.stop, m + duration + 0.05)).toBe(true);
      expect(tone.gain.map(([k]) => k)).toEqual(['set', 'exp', 'exp']);
      expect(tone.gain.map(([, v]) => v)).toEqual([1e-4, peak, 1e-4]);
      const times = tone.gain.map(([, , t]) => t);
      [m, m + 0.012, m + duration].forEach((t, k) => expect(close(times[k]!, t)).toBe(true));
    });
  });

  it('resumes a suspended context and creates it only once', () => {
    const { ctx, tones, resumed } = fakeContext(0, 'suspended');
    let created = 0;
    const s = new InterfaceSounds({ createContext: () => (created++, ctx), prefs: memPrefs() });
    s.deafen();
    s.undeafen();
    // Both cues play in full, mixed: nothing is queued or cut.
    expect(tones).toHaveLength(4);
    expect(created).toBe(1);
    expect(resumed()).toBe(2);
  });

  it('stays silent when no audio context can be made', () => {
    const s = new InterfaceSounds({
      createContext: () => {
        throw new Error('no audio');
      },
      prefs: memPrefs(),
    });
    expect(() => s.join()).not.toThrow();
  });
});

describe('vorna.sfx switch', () => {
  it.each([
    [undefined, true],
    ['on', true],
    ['garbage', true],
    ['off', false],
  ])('stored %s -> sounds on: %s', (stored, on) => {
    const { ctx, tones } = fakeContext();
    const prefs = memPrefs(stored === undefined ? {} : { [SFX_KEY]: stored });
    const s = new InterfaceSounds({ createContext: () => ctx, prefs });
    expect(s.sfxEnabled()).toBe(on);
    s.dm();
    expect(tones.length > 0).toBe(on);
  });

  it('an unreadable store counts as on; a failed write is ignored', () => {
    const { ctx, tones } = fakeContext();
    const broken: SoundPrefs = {
      get: () => {
        throw new Error('denied');
      },
      set: () => {
        throw new Error('denied');
      },
    };
    const s = new InterfaceSounds({ createContext: () => ctx, prefs: broken });
    expect(s.sfxEnabled()).toBe(true);
    expect(() => s.setSfxEnabled(false)).not.toThrow();
    s.unmute();
    expect(tones).toHaveLength(1);
  });

  it('setSfxEnabled writes "on"/"off" and plays nothing itself', () => {
    const { ctx, tones } = fakeContext();
    const prefs = memPrefs();
    const s = new InterfaceSounds({ createContext: () => ctx, prefs });
    s.setSfxEnabled(false);
    expect(prefs.data[SFX_KEY]).toBe('off');
    s.join();
    s.setSfxEnabled(true);
    expect(prefs.data[SFX_KEY]).toBe('on');
    expect(tones).toHaveLength(0);
  });
});
