import { describe, expect, it } from 'vitest';
import { denoiseFrame, FrameRebuffer, PCM_SCALE, type DenoiseKernel } from './framer';

function ramp(start: number, n: number): Float32Array {
  return Float32Array.from({ length: n }, (_, i) => start + i + 1);
}

describe('FrameRebuffer 128 → 480', () => {
  it('delivers every sample once, in order, exactly 448 samples late', () => {
    const rb = new FrameRebuffer(480, 128);
    expect(rb.delay).toBe(448);
    const frames: number[] = [];
    const out: number[] = [];
    const blocks = 60;
    for (let b = 0; b < blocks; b++) {
      const o = new Float32Array(128);
      rb.process(ramp(b * 128, 128), o, (f) => frames.push(f.length));
      out.push(...o);
    }
    expect(frames.every((n) => n === 480)).toBe(true);
    expect(frames.length).toBe(Math.floor((blocks * 128) / 480));
    expect(out.slice(0, 448).every((x) => x === 0)).toBe(true);
    // Sample k of the input (value k + 1) leaves at position k + 448.
    for (let k = 0; k < blocks * 128 - 448; k++) expect(out[k + 448]).toBe(k + 1);
  });

  it('applies the frame callback in place', () => {
    const rb = new FrameRebuffer();
    const out: number[] = [];
    for (let b = 0; b < 15; b++) {
      const o = new Float32Array(128);
      rb.process(new Float32Array(128).fill(1), o, (f) => f.fill(2));
      out.push(...o);
    }
    expect(out.slice(448).every((x) => x === 2)).toBe(true);
  });

  it('treats a missing input block as silence without slipping', () => {
    const rb = new FrameRebuffer();
    const out: number[] = [];
    for (let b = 0; b < 10; b++) {
      const o = new Float32Array(128);
      rb.process(b === 2 ? undefined : new Float32Array(128).fill(1), o, () => {});
      out.push(...o);
    }
    expect(out.length).toBe(1280);
    expect(out.slice(448, 448 + 256).every((x) => x === 1)).toBe(true);
    expect(out.slice(448 + 256, 448 + 384).every((x) => x === 0)).toBe(true);
    expect(out[448 + 384]).toBe(1);
  });
});

describe('denoiseFrame', () => {
  it('hands the kernel 16-bit-range samples and scales its answer back', () => {
    const buf = { in: new Float32Array(480), out: new Float32Array(480) };
    const seen: number[] = [];
    const kernel: DenoiseKernel = {
      input: () => buf.in,
      output: () => buf.out,
      process: () => {
        seen.push(buf.in[0]!, buf.in[479]!);
        for (let i = 0; i < 480; i++) buf.out[i] = buf.in[i]! / 2;
      },
    };
    const frame = new Float32Array(480).fill(0.5);
    frame[479] = -1;
    denoiseFrame(frame, kernel);
    expect(seen).toEqual([0.5 * PCM_SCALE, -PCM_SCALE]);
    expect(frame[0]).toBeCloseTo(0.25);
    expect(frame[479]).toBeCloseTo(-0.5);
  });
});
