// The audio thread's global scope, which the DOM library does not describe.
export interface ProcessorBase {
  readonly port: MessagePort;
}

interface AudioWorkletScope {
  AudioWorkletProcessor: new () => ProcessorBase;
  registerProcessor(name: string, ctor: unknown): void;
  currentTime: number;
}

export const scope = globalThis as unknown as AudioWorkletScope;
