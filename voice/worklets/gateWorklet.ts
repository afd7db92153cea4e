// `vorna-gate`: input-sensitivity gate and level meter on the audio thread.
import { applyGateMessage, createGateState, processGateBlock, type GateState } from '../gate';
import { scope } from './scope';

class GateProcessor extends scope.AudioWorkletProcessor {
  private readonly state: GateState;

  constructor(options: { processorOptions?: { gate?: unknown } }) {
    super();
    this.state = createGateState(options.processorOptions?.gate);
    this.port.onmessage = (e: MessageEvent) => applyGateMessage(this.state, e.data);
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const report = processGateBlock(this.state, inputs[0], outputs[0], scope.currentTime);
    if (report) this.port.postMessage(report);
    return true;
  }
}

scope.registerProcessor('vorna-gate', GateProcessor);
