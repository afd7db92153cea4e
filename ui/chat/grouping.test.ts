import { describe, expect, it } from 'vitest';
import { makeMessage } from '../../model/fixtures';
import { flattenWhitespace, groupMessages, timeLabel } from './grouping';

const at = (h: number, m: number, s: number) => new Date(2026, 0, 5, h, m, s).getTime();

describe('groupMessages', () => {
  it('chains messages under five minutes apart and opens a group at exactly five minutes', () => {
    const msgs = [at(10, 0, 0), at(10, 4, 59), at(10, 9, 58), at(10, 14, 58)].map((t, i) =>
      makeMessage({ id: `m${i}`, authorId: 'ana', createdAt: t }),
    );
    const rows = groupMessages(msgs);
    expect(rows.map((r) => r.head)).toEqual([true, false, false, true]);
  });

  it('splits one author around another author', () => {
    const rows = groupMessages([
      makeMessage({ authorId: 'ana', createdAt: at(9, 0, 0) }),
      makeMessage({ authorId: 'bia', createdAt: at(9, 0, 10) }),
      makeMessage({ authorId: 'ana', createdAt: at(9, 0, 20) }),
    ]);
    expect(rows.map((r) => r.head)).toEqual([true, true, true]);
  });

  it('treats pending messages like any other for grouping', () => {
    const rows = groupMessages([
      makeMessage({ authorId: 'ana', createdAt: at(9, 0, 0) }),
      { ...makeMessage({ authorId: 'ana', createdAt: at(9, 1, 0) }), pending: true },
    ]);
    expect(rows.map((r) => r.head)).toEqual([true, false]);
  });
});

describe('timeLabel and content', () => {
  it.each([
    [at(9, 5, 0), '09:05'],
    [at(0, 0, 59), '00:00'],
    [at(23, 59, 0), '23:59'],
  ])('labels %i as %s (24-hour, two digits)', (t, label) => {
    expect(timeLabel(t)).toBe(label);
  });

  it('shows runs of white space, line breaks included, as one space', () => {
    expect(flattenWhitespace('oi\n\n  tudo\tbem?')).toBe('oi tudo bem?');
  });
});
