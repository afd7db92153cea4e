// Runs the RNNoise WebAssembly module directly, without its JavaScript
// loader: the loader only supports window and worker scopes, while the
// suppressor has to run on the audio thread.
import type { DenoiseKernel } from './framer';

export const RNNOISE_FRAME = 480;

interface RnnoiseExports {
  memory: WebAssembly.Memory;
  __wasm_call_ctors?: () => void;
  emscripten_stack_init?: () => void;
  rnnoise_get_frame_size: () => number;
  rnnoise_create: (model: number) => number;
  rnnoise_destroy: (state: number) => void;
  rnnoise_process_frame: (state: number, out: number, inp: number) => number;
  malloc: (n: number) => number;
  free: (p: number) => void;
}

export interface RnnoiseKernel extends DenoiseKernel {
  destroy(): void;
}

/** Instantiates a compiled module synchronously (allowed off the main thread). */
export function createRnnoiseKernel(module: WebAssembly.Module): RnnoiseKernel {
  let memory: WebAssembly.Memory | null = null;
  const imports = {
    env: {
      __assert_fail: () => {
        throw new Error('rnnoise: assertion failed');
      },
      emscripten_memcpy_big: (dest: number, src: number, n: number) => {
        if (memory) new Uint8Array(memory.buffer).copyWithin(dest, src, src + n);
      },
      emscripten_resize_heap: (requested: number) => {
        if (!memory) return 0;
        const pages = Math.ceil((requested - memory.buffer.byteLength) / 65536);
        try {
          if (pages > 0) memory.grow(pages);
          return 1;
        } catch {
          return 0;
        }
      },
    },
  };
  const ex = new WebAssembly.Instance(module, imports).exports as unknown as RnnoiseExports;
  memory = ex.memory;
  ex.emscripten_stack_init?.();
  ex.__wasm_call_ctors?.();
  if (ex.rnnoise_get_frame_size() !== RNNOISE_FRAME) throw new Error('rnnoise: unexpected frame size');
  const state = ex.rnnoise_create(0);
  const inPtr = ex.malloc(RNNOISE_FRAME * 4);
  const outPtr = ex.malloc(RNNOISE_FRAME * 4);
  if (!state || !inPtr || !outPtr) throw new Error('rnnoise: out of memory');
  let buffer: ArrayBuffer | null = null;
  let inView = new Float32Array(0);
  let outView = new Float32Array(0);
  // Views go stale when the memory grows; rebuild them only then.
  const views = () => {
    if (ex.memory.buffer !== buffer) {
      buffer = ex.memory.buffer as ArrayBuffer;
      inView = new Float32Array(buffer, inPtr, RNNOISE_FRAME);
      outView = new Float32Array(buffer, outPtr, RNNOISE_FRAME);
    }
  };
  let alive = true;
  return {
    input: () => (views(), inView),
    output: () => (views(), outView),
    process: () => {
      if (alive) ex.rnnoise_process_frame(state, outPtr, inPtr);
    },
    destroy: () => {
      if (!alive) return;
      alive = false;
      ex.rnnoise_destroy(state);
      ex.free(inPtr);
      ex.free(outPtr);
    },
  };
}
