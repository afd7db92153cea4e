// What the input-sensitivity meter shows, from the gate settings, the live
// reports of a call and the microphone test.
import type { GateMode, MicLevel } from '../../voice/types';

export const SEGMENTS = 24;
export type Segment = 'accent' | 'danger-soft' | 'text-3' | 'surface-3';

export function fraction(db: number): number {
  return Math.min(1, Math.max(0, (db + 90) / 90));
}

export interface MeterInput {
  mode: GateMode;
  thresholdDb: number;
  /** Rounded live report, only while connected with a processor. */
  live: MicLevel | null;
  testRunning: boolean;
  testLevel: number;
}

export interface MeterView {
  level: number;
  threshold: number | null;
  open: boolean;
  segments: Segment[];
  status: string;
}

export function meterView(m: MeterInput): MeterView {
  const level = m.live ? m.live.db : m.testLevel;
  const threshold =
    m.mode === 'manual' ? m.thresholdDb : m.mode === 'auto' && m.live ? m.live.threshold : null;
  const open = m.mode === 'off' ? true : m.live ? m.live.open : threshold !== null ? level > threshold : true;
  const lit = m.testRunning || !!m.live;
  const segments: Segment[] = [];
  for (let z = 0; z < SEGMENTS; z++) {
    if (!(lit && fraction(level) * SEGMENTS > z)) segments.push('surface-3');
    else if (m.mode !== 'off' && !open) segments.push('text-3');
    else segments.push(z > 20 ? 'danger-soft' : 'accent');
  }
  const thr = threshold !== null ? ` · limiar ${Math.round(threshold)} dB` : '';
  let status: string;
  if (!m.testRunning && !m.live) status = 'Teste pausado.';
  else if (m.mode === 'off') status = 'Fale alguma coisa — a barra deve acender.';
  else if (open) status = `Microfone aberto (${Math.round(level)} dB${thr}).`;
  else status = `Silêncio — abaixo do limiar (${Math.round(level)} dB${thr}).`;
  if (m.mode === 'manual') status += ' Arraste até a barra ficar cinza no silêncio e verde quando falar.';
  return { level, threshold, open, segments, status };
}
