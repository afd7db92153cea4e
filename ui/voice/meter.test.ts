import { describe, expect, it } from 'vitest';
import { fraction, meterView, type MeterInput } from './meter';
import { smoothLevel } from '../../voice/micTest';

const base: MeterInput = { mode: 'off', thresholdDb: -50, live: null, testRunning: true, testLevel: -100 };

describe('input meter', () => {
  it.each([
    [-90, 0],
    [-45, 0.5],
    [0, 1],
    [-120, 0],
    [12, 1],
  ])('places %i dB at %f of the width', (db, f) => expect(fraction(db)).toBe(f));

  it.each<[string, Partial<MeterInput>, string]>([
    ['paused test without a call', { testRunning: false }, 'Teste pausado.'],
    ['gate off', { testLevel: -30 }, 'Fale alguma coisa — a barra deve acender.'],
    [
      'manual, test above threshold',
      { mode: 'manual', testLevel: -30 },
      'Microfone aberto (-30 dB · limiar -50 dB). Arraste até a barra ficar cinza no silêncio e verde quando falar.',
    ],
    [
      'manual, test below threshold',
      { mode: 'manual', testLevel: -70 },
      'Silêncio — abaixo do limiar (-70 dB · limiar -50 dB). Arraste até a barra ficar cinza no silêncio e verde quando falar.',
    ],
    [
      'auto without live values has no threshold',
      { mode: 'auto', testLevel: -70 },
      'Microfone aberto (-70 dB).',
    ],
    [
      'auto with a closed live gate',
      { mode: 'auto', live: { db: -60, threshold: -48, open: false } },
      'Silêncio — abaixo do limiar (-60 dB · limiar -48 dB).',
    ],
  ])('status line: %s', (_n, over, line) => {
    expect(meterView({ ...base, ...over }).status).toBe(line);
  });

  it('greys lit segments while the gate is closed and reddens the top three', () => {
    const closed = meterView({ ...base, mode: 'manual', testLevel: -60 });
    expect(closed.segments.filter((s) => s === 'text-3')).toHaveLength(8);
    const loud = meterView({ ...base, testLevel: 0 });
    expect(loud.segments.slice(20)).toEqual(['accent', 'danger-soft', 'danger-soft', 'danger-soft']);
    expect(
      meterView({ ...base, testRunning: false, testLevel: 0 }).segments.every((s) => s === 'surface-3'),
    ).toBe(true);
  });

  it('holds rises at once and lets falls decay', () => {
    expect(smoothLevel(-60, -20)).toBe(-20);
    expect(smoothLevel(-20, -100)).toBeCloseTo(-44);
  });
});
