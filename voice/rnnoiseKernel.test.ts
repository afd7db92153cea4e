import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { denoiseFrame, FrameRebuffer } from './framer';
import { createRnnoiseKernel } from './rnnoiseKernel';
import { compileRnnoise } from './rnnoiseLoader';

const dist = join(import.meta.dirname, '..', 'node_modules', '@shiguredo', 'rnnoise-wasm', 'dist');
const builds = {
  plain: new WebAssembly.Module(readFileSync(join(dist, 'rnnoise.wasm'))),
  simd: new WebAssembly.Module(readFileSync(join(dist, 'rnnoise_simd.wasm'))),
};

function energy(x: Float32Array | number[]): number {
  let s = 0;
  for (const v of x) s += v * v;
  return s;
}

/** Runs `seconds` of input through the 128-frame path; returns the output. */
function denoise(module: WebAssembly.Module, input: Float32Array): Float32Array {
  const kernel = createRnnoiseKernel(module);
  const rb = new FrameRebuffer();
  const output = new Float32Array(input.length);
  for (let at = 0; at < input.length; at += 128)
    rb.process(input.subarray(at, at + 128), output.subarray(at, at + 128), (f) => denoiseFrame(f, kernel));
  kernel.destroy();
  return output;
}

function whiteNoise(samples: number, amplitude: number): Float32Array {
  let seed = 1;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff) * 2 - 1;
  return Float32Array.from({ length: samples }, () => rand() * amplitude);
}

describe.each(Object.entries(builds))('RNNoise kernel on the real %s module', (_name, module) => {
  it('suppresses steady white noise through the 128-frame path', () => {
    const input = whiteNoise(1500 * 128, 0.05);
    const output = denoise(module, input);
    // Judge only after the network has had a second to adapt.
    const from = 48000;
    expect(energy(output.subarray(from))).toBeLessThan(energy(input.subarray(from)) * 0.1);
  });

  it('passes silence as silence and survives destroy twice', () => {
    const kernel = createRnnoiseKernel(module);
    const frame = new Float32Array(480);
    denoiseFrame(frame, kernel);
    expect(energy(frame)).toBe(0);
    kernel.destroy();
    kernel.destroy();
  });
});

describe('choosing the build', () => {
  it('sounds the same with either build', () => {
    const input = whiteNoise(200 * 128, 0.05);
    for (let n = 0; n < input.length; n++) input[n]! += 0.3 * Math.sin((2 * Math.PI * 220 * n) / 48000);
    const a = denoise(builds.plain, input);
    const b = denoise(builds.simd, input);
    let diff = 0;
    for (let n = 0; n < a.length; n++) diff += (a[n]! - b[n]!) ** 2;
    expect(diff).toBeLessThan(energy(a) * 1e-3);
  });

  it.each([
    ['an engine with SIMD', true, ['simd']],
    ['an engine without SIMD', false, ['simd', 'plain']],
  ])('loads the right files on %s', async (_label, simdValid, expected) => {
    const read: string[] = [];
    const module = await compileRnnoise(async (url) => {
      const simd = url.includes('simd');
      read.push(simd ? 'simd' : 'plain');
      // An engine without SIMD sees the SIMD build as an invalid module.
      if (simd && !simdValid) return new Uint8Array([0, 0x61, 0x73, 0x6d, 9, 9, 9, 9]).buffer;
      return readFileSync(join(dist, simd ? 'rnnoise_simd.wasm' : 'rnnoise.wasm')).buffer as ArrayBuffer;
    });
    expect(read).toEqual(expected);
    expect(() => createRnnoiseKernel(module).destroy()).not.toThrow();
  });
});
