// Voice preferences: each read falls back to a safe value when the stored
// text is missing or malformed, so a damaged preference never stops a call.
import type { PrefStore } from '../net/prefs';
import type { GateSettings, NoiseMode, SharePresetId } from './types';
import { isSharePresetId } from './share';

export { defaultPrefs, type PrefStore } from '../net/prefs';

export const KEYS = {
  micId: 'vorna.micId',
  speakerId: 'vorna.speakerId',
  volumes: 'vorna.volumes',
  noiseMode: 'vorna.noiseMode',
  noiseFilter: 'vorna.noiseFilter',
  micGate: 'vorna.micGate',
  sharePreset: 'vorna.sharePreset',
  shareAudio: 'vorna.shareAudio',
} as const;

export function readNoiseMode(prefs: Pick<PrefStore, 'get'>): NoiseMode {
  const v = prefs.get(KEYS.noiseMode);
  if (v === 'off' || v === 'browser' || v === 'rnnoise') return v;
  // The older on/off switch is honoured until a mode is chosen.
  return prefs.get(KEYS.noiseFilter) === 'on' ? 'rnnoise' : 'browser';
}

export const DEFAULT_GATE: GateSettings = { mode: 'off', thresholdDb: -50 };

export function parseGateSettings(raw: string | null): GateSettings {
  if (raw === null) return { ...DEFAULT_GATE };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { ...DEFAULT_GATE };
  }
  if (!parsed || typeof parsed !== 'object') return { ...DEFAULT_GATE };
  const o = parsed as { mode?: unknown; thresholdDb?: unknown };
  const mode = o.mode === 'auto' || o.mode === 'manual' ? o.mode : 'off';
  const t = o.thresholdDb;
  const thresholdDb = typeof t === 'number' && Number.isFinite(t) ? Math.min(-10, Math.max(-90, t)) : -50;
  return { mode, thresholdDb };
}

export function readGateSettings(prefs: Pick<PrefStore, 'get'>): GateSettings {
  return parseGateSettings(prefs.get(KEYS.micGate));
}

/** Volumes are linear gains from 0 to 2. */
export function clampVolume(v: number): number {
  if (!Number.isFinite(v)) return 1;
  return Math.min(2, Math.max(0, v));
}

export function parseVolumes(raw: string | null): Map<string, number> {
  const out = new Map<string, number>();
  if (raw === null) return out;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return out;
    for (const [id, v] of Object.entries(parsed as Record<string, unknown>)) {
      if (typeof v === 'number' && Number.isFinite(v)) out.set(id, clampVolume(v));
    }
  } catch {
    // unreadable: empty table
  }
  return out;
}

export function readSharePreset(prefs: PrefStore): SharePresetId {
  const v = prefs.get(KEYS.sharePreset);
  return v !== null && isSharePresetId(v) ? v : '720p60';
}

export function readShareAudio(prefs: PrefStore): boolean {
  return prefs.get(KEYS.shareAudio) !== 'off';
}

export function readDevice(prefs: PrefStore, kind: 'audioinput' | 'audiooutput'): string | undefined {
  const v = prefs.get(kind === 'audioinput' ? KEYS.micId : KEYS.speakerId);
  return v ? v : undefined;
}
