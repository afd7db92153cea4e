// `vorna-rnnoise`: noise suppression on the audio thread. The compiled
// module arrives in the node's options; a "destroy" message frees its state.
import { denoiseFrame, FrameRebuffer } from '../framer';
import { createRnnoiseKernel, type RnnoiseKernel } from '../rnnoiseKernel';
import { scope } from './scope';

class RnnoiseProcessor extends scope.AudioWorkletProcessor {
  private kernel: RnnoiseKernel | null;
  private readonly rebuffer = new FrameRebuffer();
  private readonly onFrame = (f: Float32Array) => {
    if (this.kernel) denoiseFrame(f, this.kernel);
  };

  constructor(options: { processorOptions?: { module?: WebAssembly.Module } }) {
    super();
    const module = options.processorOptions?.module;
    this.kernel = module ? createRnnoiseKernel(module) : null;
    this.port.onmessage = (e: MessageEvent) => {
      if (e.data === 'destroy') {
        this.kernel?.destroy();
        this.kernel = null;
      }
    };
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0]?.[0];
    if (!out) return true;
    if (!this.kernel) return false;
    this.rebuffer.process(inputs[0]?.[0], out, this.onFrame);
    return true;
  }
}

scope.registerProcessor('vorna-rnnoise', RnnoiseProcessor);
