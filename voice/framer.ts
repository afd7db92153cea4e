// Regroups the audio thread's 128-frame blocks into the 480-sample frames the
// noise suppressor needs and back. The output runs a fixed delay behind the
// input (448 samples, about 9.3 ms at 48 kHz): the smallest head start that
// never lets the output run dry, since block and frame boundaries only line
// up again every 15 blocks.
export class FrameRebuffer {
  readonly frameSize: number;
  readonly delay: number;
  private readonly frame: Float32Array;
  private fill = 0;
  private readonly ring: Float32Array;
  private readPos = 0;
  private writePos: number;
  private count: number;

  constructor(frameSize = 480, blockSize = 128) {
    this.frameSize = frameSize;
    this.delay = frameSize - gcd(frameSize, blockSize);
    this.frame = new Float32Array(frameSize);
    this.ring = new Float32Array(frameSize + this.delay + Math.max(blockSize, frameSize));
    // The ring starts with `delay` zeros already queued.
    this.writePos = this.delay;
    this.count = this.delay;
  }

  /**
   * Feeds one block, runs `onFrame` on every completed frame (in place) and
   * writes the matching delayed block to `output`. A missing input counts as
   * silence so the timing never slips.
   */
  process(
    input: Float32Array | undefined,
    output: Float32Array,
    onFrame: (frame: Float32Array) => void,
  ): void {
    const n = output.length;
    for (let i = 0; i < n; i++) {
      this.frame[this.fill++] = input && i < input.length ? input[i]! : 0;
      if (this.fill === this.frameSize) {
        this.fill = 0;
        onFrame(this.frame);
        this.push(this.frame);
      }
    }
    for (let i = 0; i < n; i++) {
      if (this.count > 0) {
        output[i] = this.ring[this.readPos]!;
        this.readPos = (this.readPos + 1) % this.ring.length;
        this.count--;
      } else output[i] = 0;
    }
  }

  private push(frame: Float32Array): void {
    const cap = this.ring.length;
    for (let i = 0; i < frame.length; i++) {
      if (this.count === cap) {
        // Cannot happen with a steady block size; drop the oldest sample
        // rather than overwrite unread audio out of order.
        this.readPos = (this.readPos + 1) % cap;
        this.count--;
      }
      this.ring[this.writePos] = frame[i]!;
      this.writePos = (this.writePos + 1) % cap;
      this.count++;
    }
  }
}

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return a;
}

/** RNNoise expects samples in the 16-bit range. */
export const PCM_SCALE = 32767;

export interface DenoiseKernel {
  /** Views into the suppressor's memory, `frameSize` samples each. */
  input(): Float32Array;
  output(): Float32Array;
  process(): void;
}

/** Scales one frame into the kernel's range, denoises it and scales it back. */
export function denoiseFrame(frame: Float32Array, kernel: DenoiseKernel): void {
  const inp = kernel.input();
  for (let i = 0; i < frame.length; i++) inp[i] = frame[i]! * PCM_SCALE;
  kernel.process();
  const out = kernel.output();
  for (let i = 0; i < frame.length; i++) frame[i] = out[i]! / PCM_SCALE;
}
