// The switch between skipping and failing on a missing part.
import { describe, expect, it } from 'vitest';
import { skipWithout, underCi } from './needs';

describe('CI detection', () => {
  it.each([
    [undefined, false],
    ['', false],
    ['0', false],
    ['false', false],
    [' FALSE ', false],
    ['1', true],
    ['true', true],
    ['github', true],
  ])('CI=%j reads as %s', (ci, expected) => {
    expect(underCi(ci === undefined ? {} : { CI: ci })).toBe(expected);
  });
});

describe('skipWithout', () => {
  const saved = process.env.CI;
  const withCi = <T>(ci: string, run: () => T): T => {
    process.env.CI = ci;
    try {
      return run();
    } finally {
      if (saved === undefined) delete process.env.CI;
      else process.env.CI = saved;
    }
  };

  it('runs a file whose parts are all there, in CI or not', () => {
    for (const ci of ['', '1'])
      expect(withCi(ci, () => skipWithout({ LiveKit: true, Chromium: true }))).toBe(false);
  });

  it('skips off CI and fails under CI, naming every missing part', () => {
    const needs = { LiveKit: false, Chromium: true, sox: false };
    expect(withCi('', () => skipWithout(needs))).toBe(true);
    expect(() => withCi('1', () => skipWithout(needs))).toThrow(/^missing LiveKit, sox: under CI/);
  });
});
