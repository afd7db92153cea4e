import { describe, expect, it } from 'vitest';
import { PMap } from './pmap';

/** Deterministic pseudo-random numbers (mulberry32). */
function rng(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('PMap', () => {
  it('matches a Map over a long random run, with bucket collisions, keeping every old version intact', () => {
    const rand = rng(7);
    // 3000 keys over 1024 buckets: many leaves hold several keys.
    const keys = Array.from({ length: 3000 }, (_, i) => `user-${i}`);
    let map = PMap.empty<number>();
    const ref = new Map<string, number>();
    const checkpoints: Array<[PMap<number>, Map<string, number>]> = [];
    for (let step = 0; step < 20_000; step++) {
      const key = keys[Math.floor(rand() * keys.length)]!;
      if (rand() < 0.3) {
        map = map.delete(key);
        ref.delete(key);
      } else {
        map = map.set(key, step);
        ref.set(key, step);
      }
      if (step % 4000 === 0) checkpoints.push([map, new Map(ref)]);
    }
    checkpoints.push([map, ref]);
    for (const [version, expected] of checkpoints) {
      expect(version.size).toBe(expected.size);
      expect(version.toObject()).toEqual(Object.fromEntries(expected));
      for (const k of keys.slice(0, 200)) expect(version.get(k)).toBe(expected.get(k));
    }
  });

  it.each([
    ['setting the same value', (m: PMap<number>) => m.set('a', 1)],
    ['deleting a missing key', (m: PMap<number>) => m.delete('zz')],
  ])('%s returns the same map', (_name, op) => {
    const m = PMap.from({ a: 1, b: 2 });
    expect(op(m)).toBe(m);
  });

  it('from() accepts objects and entry lists; later duplicates win', () => {
    expect(
      PMap.from([
        ['a', 1],
        ['a', 2],
        ['b', 3],
      ]).toObject(),
    ).toEqual({ a: 2, b: 3 });
    expect(PMap.from({ '': 0, ç: 1 }).get('ç')).toBe(1);
    expect(PMap.from({ x: 1 }).has('')).toBe(false);
  });
});
