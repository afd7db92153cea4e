import { describe, expect, it } from 'vitest';
import {
  applyGateMessage,
  createGateState,
  gateThreshold,
  levelDb,
  processGateBlock,
  type GateState,
} from './gate';

const RATE = 48000;
const BLOCK = 128;
const BLOCK_S = BLOCK / RATE;

/** A block whose RMS sits at the given dBFS. */
function blockAt(db: number): Float32Array {
  const amp = Math.pow(10, db / 20);
  return new Float32Array(BLOCK).fill(amp);
}

/** Runs consecutive blocks and records the gain after each. */
function run(state: GateState, levels: number[], start = 0): { gains: number[]; end: number } {
  const gains: number[] = [];
  let t = start;
  const out = [new Float32Array(BLOCK)];
  for (const db of levels) {
    processGateBlock(state, [blockAt(db)], out, t);
    gains.push(state.gain);
    t += BLOCK_S;
  }
  return { gains, end: t };
}

function manual(thresholdDb = -50): GateState {
  return createGateState({ mode: 'manual', thresholdDb });
}

describe('gate level', () => {
  it.each([
    [1, 0],
    [0.1, -20],
    [0.001, -60],
    [0, -100],
    [1e-7, -100],
  ])('RMS %f reads as %f dB', (amp, db) => {
    expect(levelDb(new Float32Array(BLOCK).fill(amp))).toBeCloseTo(db, 6);
  });
});

describe('gate in manual mode at −50 dB', () => {
  it('opens within a few milliseconds of a block above the threshold', () => {
    const s = manual();
    const { gains } = run(s, [-49, -49, -49, -49]);
    // 0.5, 0.75, 0.875, 0.9375: past one half after the first 2.7 ms block.
    expect(gains[0]).toBeCloseTo(0.5);
    expect(gains[3]).toBeGreaterThan(0.9);
  });

  // The threshold is set to the very level a block measures, so the
  // comparison is exercised at equality and one step either side of it.
  it.each([
    ['exactly at the threshold stays closed', 0, 0],
    ['a hair below the threshold stays closed', 1, 0],
    ['a hair above the threshold opens', -1, 0.5],
  ])('%s', (_name, ulps, gain) => {
    const measured = levelDb(blockAt(-50));
    const thresholdDb = measured + ulps * Math.abs(measured) * Number.EPSILON;
    expect(thresholdDb === measured).toBe(ulps === 0);
    const s = manual(thresholdDb);
    run(s, [-50]);
    expect(s.gain).toBe(gain);
  });

  it('holds 350 ms after speech, then decays and snaps to exactly 0', () => {
    const s = manual();
    const speech = run(s, Array(40).fill(-30));
    expect(s.gain).toBe(1);
    const lastLoud = speech.end - BLOCK_S;
    const blocks = Math.ceil(1.5 / BLOCK_S);
    const quiet = run(s, Array(blocks).fill(-80), speech.end).gains;
    const timeOf = (i: number) => speech.end + i * BLOCK_S;
    // Every block that starts less than 0.35 s after the last loud one keeps gain 1.
    quiet.forEach((g, i) => {
      if (timeOf(i) < lastLoud + 0.35) expect(g).toBe(1);
    });
    const firstDrop = quiet.findIndex((g) => g < 1);
    expect(timeOf(firstDrop)).toBeGreaterThanOrEqual(lastLoud + 0.35);
    expect(timeOf(firstDrop)).toBeLessThan(lastLoud + 0.35 + 2 * BLOCK_S);
    // Decay is gradual (132 ms time constant), not a cut.
    expect(quiet[firstDrop]).toBeCloseTo(0.98);
    // It reaches exactly 0 once within 0.001 and stays there.
    const zero = quiet.indexOf(0);
    expect(zero).toBeGreaterThan(firstDrop);
    expect(quiet[zero - 1]!).toBeLessThan(0.001 / 0.98 + 1e-9);
    expect(quiet.slice(zero).every((g) => g === 0)).toBe(true);
  });

  it('multiplies every output channel by the gain, using the first input for missing channels', () => {
    const s = manual();
    s.gain = 1;
    const input = [blockAt(-20)];
    const out = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    processGateBlock(s, input, out, 0);
    expect(out[0]![5]).toBeCloseTo(0.1);
    expect(out[1]![5]).toBeCloseTo(0.1);
  });
});

describe('a new gate', () => {
  // Speech at −30 dB against each starting configuration: what the very
  // first block lets through.
  it.each([
    ['manual above the speech', { mode: 'manual', thresholdDb: -10 }, 0],
    ['auto (threshold −58 dB from the start floor)', { mode: 'auto' }, 0.5],
    ['manual below the speech', { mode: 'manual', thresholdDb: -60 }, 0.5],
    ['off', { mode: 'off', thresholdDb: -10 }, 1],
    ['no settings', undefined, 1],
    ['malformed settings', { mode: 'loud', thresholdDb: 'x' }, 1],
  ])('%s: first block at gain %f', (_name, initial, gain) => {
    const s = createGateState(initial);
    const out = [new Float32Array(BLOCK)];
    processGateBlock(s, [blockAt(-30)], out, 0);
    expect(s.gain).toBeCloseTo(gain);
    expect(levelDb(out[0]!)).toBeCloseTo(gain === 0 ? -100 : -30 + 20 * Math.log10(gain), 3);
  });

  it('stays silent through a whole second of speech below a high threshold', () => {
    const { gains } = run(createGateState({ mode: 'manual', thresholdDb: -10 }), new Array(375).fill(-30));
    expect(Math.max(...gains)).toBe(0);
  });
});

describe('gate mode off', () => {
  it('passes audio unchanged and still reports levels', () => {
    const s = createGateState();
    const out = [new Float32Array(BLOCK)];
    const report = processGateBlock(s, [blockAt(-80)], out, 1);
    expect(out[0]![0]).toBeCloseTo(1e-4);
    expect(report).toEqual({ db: expect.closeTo(-80, 6), threshold: -50, open: true });
  });

  it('does nothing for a block without input channels or outputs', () => {
    const s = manual();
    expect(processGateBlock(s, [], [new Float32Array(BLOCK)], 1)).toBeNull();
    expect(processGateBlock(s, [blockAt(-10)], [], 1)).toBeNull();
    expect(s.gain).toBe(0);
  });
});

describe('gate reports', () => {
  it('sends at most one report per 50 ms', () => {
    const s = manual();
    const out = [new Float32Array(BLOCK)];
    let reports = 0;
    for (let i = 0, t = 0; i < 375; i++, t += BLOCK_S)
      if (processGateBlock(s, [blockAt(-60)], out, t)) reports++;
    // 375 blocks = 1 s: the first report comes once 50 ms have passed.
    expect(reports).toBeGreaterThanOrEqual(18);
    expect(reports).toBeLessThanOrEqual(20);
  });
});

describe('gate auto floor', () => {
  it.each([
    ['quiet room settles 12 dB above the noise', -60, -48],
    ['a floor at −95 dB is held at −90, threshold clamped to −70', -95, -70],
    ['a loud room is clamped to −25', -20, -25],
  ])('%s', (_name, noise, threshold) => {
    const s = createGateState();
    applyGateMessage(s, { mode: 'auto' });
    let last = 0;
    // 20 s of steady noise: far beyond the 1.8 s time constant.
    for (let i = 0; i < 7500; i++) last = gateThreshold(s, noise);
    expect(last).toBeCloseTo(threshold, 1);
    expect(s.floorDb).toBeGreaterThanOrEqual(-90);
  });

  it('drops at once to a quieter level and rises slowly', () => {
    const s = createGateState();
    applyGateMessage(s, { mode: 'auto' });
    gateThreshold(s, -80);
    expect(s.floorDb).toBe(-80);
    gateThreshold(s, -20);
    expect(s.floorDb).toBeCloseTo(-80 + 60 * 0.0015);
  });

  it('keeps the floor across a switch to manual and back', () => {
    const s = createGateState();
    applyGateMessage(s, { mode: 'auto' });
    gateThreshold(s, -80);
    applyGateMessage(s, { mode: 'manual', thresholdDb: -40 });
    expect(gateThreshold(s, -10)).toBe(-40);
    expect(s.floorDb).toBe(-80);
    applyGateMessage(s, { mode: 'auto' });
    expect(gateThreshold(s, -80)).toBe(-68);
  });

  it('ignores malformed settings fields', () => {
    const s = createGateState();
    applyGateMessage(s, { mode: 'loud', thresholdDb: 'x' });
    applyGateMessage(s, null);
    expect(s.mode).toBe('off');
    expect(s.thresholdDb).toBe(-50);
  });
});
