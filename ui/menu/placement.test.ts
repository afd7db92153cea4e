import { describe, expect, it } from 'vitest';
import { menuPosition } from './placement';

describe('menuPosition', () => {
  const vp = { width: 1000, height: 600 };
  it.each([
    ['inside the window', 100, 100, { left: 100, top: 100 }],
    ['near the right edge', 950, 100, { left: 800, top: 100 }],
    ['near the bottom', 100, 590, { left: 100, top: 520 }],
    ['in the bottom-right corner', 999, 599, { left: 800, top: 520 }],
    ['not pushed back at the left or top', -20, -10, { left: -20, top: -10 }],
  ])('%s', (_what, x, y, expected) => {
    expect(menuPosition(x, y, vp)).toEqual(expected);
  });
});
