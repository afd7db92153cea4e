import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { denoiseFrame, FrameRebuffer } from './framer';
import { createRnnoiseKernel, extractWasmBytes } from './rnnoiseKernel';

const script = readFileSync(
  join(import.meta.dirname, '..', 'node_modules', '@shiguredo', 'rnnoise-wasm', 'dist', 'rnnoise.js'),
  'utf8',
);

function energy(x: Float32Array | number[]): number {
  let s = 0;
  for (const v of x) s += v * v;
  return s;
}

describe('RNNoise kernel on the real module', () => {
  const module = new WebAssembly.Module(extractWasmBytes(script) as BufferSource);

  it('suppresses steady white noise through the 128-frame path', () => {
    const kernel = createRnnoiseKernel(module);
    const rb = new FrameRebuffer();
    let seed = 1;
    const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff) * 2 - 1;
    let inE = 0;
    let outE = 0;
    for (let b = 0; b < 1500; b++) {
      const block = Float32Array.from({ length: 128 }, () => rand() * 0.05);
      const out = new Float32Array(128);
      rb.process(block, out, (f) => denoiseFrame(f, kernel));
      // Judge only after the network has had a second to adapt.
      if (b >= 375) {
        inE += energy(block);
        outE += energy(out);
      }
    }
    kernel.destroy();
    expect(outE).toBeLessThan(inE * 0.1);
  });

  it('passes silence as silence and survives destroy twice', () => {
    const kernel = createRnnoiseKernel(module);
    const frame = new Float32Array(480);
    denoiseFrame(frame, kernel);
    expect(energy(frame)).toBe(0);
    kernel.destroy();
    kernel.destroy();
  });

  it('refuses a script without the module', () => {
    expect(() => extractWasmBytes('console.log(1)')).toThrow(/module not found/);
  });
});
