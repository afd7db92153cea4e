// Screen-share quality presets and the statistics shown on stream tiles.
import type { SharePreset, SharePresetId, StreamStats } from './types';

export const SHARE_PRESETS: Readonly<Record<SharePresetId, SharePreset>> = {
  '720p30': {
    id: '720p30',
    label: '720p · 30 fps (leve)',
    width: 1280,
    height: 720,
    fps: 30,
    bitrate: 3_000_000,
    hint: 'detail',
  },
  '720p60': {
    id: '720p60',
    label: '720p · 60 fps (recomendado)',
    width: 1280,
    height: 720,
    fps: 60,
    bitrate: 6_000_000,
    hint: 'motion',
  },
  '1080p30': {
    id: '1080p30',
    label: '1080p · 30 fps (nítido)',
    width: 1920,
    height: 1080,
    fps: 30,
    bitrate: 5_000_000,
    hint: 'detail',
  },
  '1080p60': {
    id: '1080p60',
    label: '1080p · 60 fps (exige upload bom)',
    width: 1920,
    height: 1080,
    fps: 60,
    bitrate: 8_000_000,
    hint: 'motion',
  },
  '1440p30': {
    id: '1440p30',
    label: '1440p · 30 fps (monitor 2K, nítido)',
    width: 2560,
    height: 1440,
    fps: 30,
    bitrate: 8_000_000,
    hint: 'detail',
  },
  '1440p60': {
    id: '1440p60',
    label: '1440p · 60 fps (monitor 2K, upload forte)',
    width: 2560,
    height: 1440,
    fps: 60,
    bitrate: 12_000_000,
    hint: 'motion',
  },
};

export const SHARE_PRESET_IDS = Object.keys(SHARE_PRESETS) as SharePresetId[];

export function isSharePresetId(v: string): v is SharePresetId {
  return Object.prototype.hasOwnProperty.call(SHARE_PRESETS, v);
}

export type ShareResolution = '720p' | '1080p' | '1440p';
export type ShareFps = '30' | '60';

export function splitPresetId(id: string): { resolution: ShareResolution; fps: ShareFps } {
  const resolution: ShareResolution = id.startsWith('1440')
    ? '1440p'
    : id.startsWith('1080')
      ? '1080p'
      : '720p';
  return { resolution, fps: id.endsWith('60') ? '60' : '30' };
}

export function joinPresetId(resolution: ShareResolution, fps: ShareFps): SharePresetId {
  return `${resolution}${fps}` as SharePresetId;
}

/** "720p · 60 fps (recomendado)" → "720p · 60 fps". */
export function shortLabel(id: SharePresetId): string {
  const label = SHARE_PRESETS[id].label;
  const cut = label.indexOf(' (');
  return cut < 0 ? label : label.slice(0, cut);
}

interface VideoRtpEntry {
  type?: string;
  kind?: string;
  frameWidth?: number;
  frameHeight?: number;
  framesPerSecond?: number;
}

/**
 * Picks the largest video layer of a statistics report; for the own share the
 * outbound entries are the sent simulcast layers.
 */
export function statsFromReport(report: Iterable<unknown> | undefined, bitrate: number): StreamStats | null {
  if (!report) return null;
  let best: VideoRtpEntry | null = null;
  for (const raw of report) {
    const e = raw as VideoRtpEntry;
    if (!e || e.kind !== 'video' || (e.type !== 'inbound-rtp' && e.type !== 'outbound-rtp')) continue;
    if (!best || (e.frameWidth ?? 0) > (best.frameWidth ?? 0)) best = e;
  }
  if (!best || !best.frameWidth) return null;
  return {
    width: best.frameWidth,
    height: best.frameHeight ?? 0,
    fps: Math.round(best.framesPerSecond ?? 0),
    kbps: Math.round((Number.isFinite(bitrate) ? bitrate : 0) / 1000),
  };
}

/** Values of an RTCStatsReport (a Map-like) or a plain list. */
export function reportEntries(report: unknown): unknown[] {
  if (!report) return [];
  if (typeof (report as { values?: unknown }).values === 'function') {
    return [...(report as { values(): Iterable<unknown> }).values()];
  }
  if (Array.isArray(report)) return report;
  return [];
}

/** The media round trip of a statistics report in milliseconds, or none. */
export function rttFromReport(report: unknown): number | null {
  for (const raw of reportEntries(report)) {
    const e = raw as { type?: string; state?: string; nominated?: boolean; currentRoundTripTime?: unknown };
    if (e.type !== 'candidate-pair') continue;
    if (e.state !== 'succeeded' && !e.nominated) continue;
    if (typeof e.currentRoundTripTime !== 'number' || !Number.isFinite(e.currentRoundTripTime)) continue;
    return Math.max(1, Math.round(e.currentRoundTripTime * 1000));
  }
  return null;
}
