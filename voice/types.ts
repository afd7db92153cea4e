// Records shared by the voice engine, the microphone pipeline, screen sharing
// and the views that read them.

export type NoiseMode = 'off' | 'browser' | 'rnnoise';
export type GateMode = 'off' | 'auto' | 'manual';

export interface GateSettings {
  mode: GateMode;
  /** dBFS; the settings slider produces −90 … −10. */
  thresholdDb: number;
}

/** One level report of the gate stage, about every 50 ms. */
export interface MicLevel {
  db: number;
  threshold: number;
  open: boolean;
}

export interface StreamStats {
  width: number;
  height: number;
  fps: number;
  kbps: number;
}

export type SharePresetId = '720p30' | '720p60' | '1080p30' | '1080p60' | '1440p30' | '1440p60';

export interface SharePreset {
  id: SharePresetId;
  label: string;
  width: number;
  height: number;
  fps: number;
  bitrate: number;
  hint: 'detail' | 'motion';
}

export type AudioDeviceKind = 'audioinput' | 'audiooutput';

export interface AudioDevice {
  id: string;
  label: string;
}
