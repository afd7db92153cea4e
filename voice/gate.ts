// Arithmetic of the `vorna-gate` stage. It runs on the audio thread once per
// 128-frame block, so nothing here allocates per block.
import type { GateMode, MicLevel } from './types';

export const HOLD_SECONDS = 0.35;
export const REPORT_INTERVAL_SECONDS = 0.05;
const OPEN_COEFF = 0.5;
const CLOSE_COEFF = 0.02;
const FLOOR_RISE = 0.0015;
const SNAP = 0.001;

export interface GateState {
  mode: GateMode;
  thresholdDb: number;
  gain: number;
  holdUntil: number;
  floorDb: number;
  lastReport: number;
}

/**
 * The state a new gate starts from. Settings given at construction apply to
 * the very first block; a gate that starts in a gating mode starts closed,
 * so a new call never opens with the tail of an open gate (opening takes
 * about 4 ms, closing nearly a second).
 */
export function createGateState(initial?: unknown): GateState {
  const state: GateState = {
    mode: 'off',
    thresholdDb: -50,
    gain: 1,
    holdUntil: 0,
    floorDb: -70,
    lastReport: 0,
  };
  applyGateMessage(state, initial);
  if (state.mode !== 'off') state.gain = 0;
  return state;
}

/** A settings message from the page thread; malformed fields are ignored. */
export function applyGateMessage(state: GateState, msg: unknown): void {
  if (!msg || typeof msg !== 'object') return;
  const m = msg as { mode?: unknown; thresholdDb?: unknown };
  if (m.mode === 'off' || m.mode === 'auto' || m.mode === 'manual') state.mode = m.mode;
  if (typeof m.thresholdDb === 'number' && Number.isFinite(m.thresholdDb)) state.thresholdDb = m.thresholdDb;
}

export function levelDb(samples: Float32Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i]! * samples[i]!;
  const rms = samples.length > 0 ? Math.sqrt(sum / samples.length) : 0;
  return rms > 1e-6 ? 20 * Math.log10(rms) : -100;
}

/** Threshold for this block; in "auto" it follows the noise floor first. */
export function gateThreshold(state: GateState, level: number): number {
  if (state.mode !== 'auto') return state.thresholdDb;
  if (level < state.floorDb) state.floorDb = Math.max(-90, level);
  else state.floorDb += (level - state.floorDb) * FLOOR_RISE;
  return Math.min(-25, Math.max(-70, state.floorDb + 12));
}

/** Moves the gain one block towards its target and returns it. */
export function stepGain(state: GateState, level: number, threshold: number, now: number): number {
  let target: number;
  if (state.mode === 'off') target = 1;
  else if (level > threshold) {
    target = 1;
    state.holdUntil = now + HOLD_SECONDS;
  } else target = now < state.holdUntil ? 1 : 0;
  const coeff = target > state.gain ? OPEN_COEFF : CLOSE_COEFF;
  state.gain += (target - state.gain) * coeff;
  if (Math.abs(target - state.gain) < SNAP) state.gain = target;
  return state.gain;
}

/**
 * One block: measures the first input channel, applies the gain to every
 * output channel and returns a level report when one is due. Without input or
 * output the block is left silent and nothing changes.
 */
export function processGateBlock(
  state: GateState,
  input: readonly Float32Array[] | undefined,
  output: readonly Float32Array[] | undefined,
  now: number,
): MicLevel | null {
  const first = input?.[0];
  if (!first || !output || output.length === 0) return null;
  const level = levelDb(first);
  const threshold = gateThreshold(state, level);
  const gain = stepGain(state, level, threshold, now);
  for (let ch = 0; ch < output.length; ch++) {
    const out = output[ch]!;
    const src = input[ch] ?? first;
    const n = Math.min(out.length, src.length);
    for (let i = 0; i < n; i++) out[i] = src[i]! * gain;
  }
  if (now - state.lastReport > REPORT_INTERVAL_SECONDS) {
    state.lastReport = now;
    return { db: level, threshold, open: gain > 0.5 };
  }
  return null;
}
