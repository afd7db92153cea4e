import { describe, expect, it } from 'vitest';
import { makeQuest } from '../../model/fixtures';
import { countMissions, countsLine, doneByLabel, orderMissions, renameOutcome, titleToAdd } from './rules';

const q = (id: string, done: boolean) => makeQuest({ id, title: id, done });

describe('missions list rules', () => {
  it.each([
    ['empty', [], []],
    ['only open', [q('a', false), q('b', false)], ['a', 'b']],
    [
      'done ones move below, each group in server order',
      [q('a', true), q('b', false), q('c', true), q('d', false)],
      ['b', 'd', 'a', 'c'],
    ],
    ['only done', [q('a', true), q('b', true)], ['a', 'b']],
  ])('orders %s', (_name, list, ids) => {
    expect(orderMissions(list).map((m) => m.id)).toEqual(ids);
  });

  it.each([
    [[], '0 abertas · 0 concluídas'],
    [[q('a', false), q('b', true), q('c', true)], '1 aberta · 2 concluídas'],
    [[q('a', false), q('b', false), q('c', true)], '2 abertas · 1 concluída'],
    [[q('a', true)], '0 abertas · 1 concluída'],
  ])('counts %# as "%s"', (list, line) => {
    expect(countsLine(countMissions(list))).toBe(line);
  });

  it.each([
    ['', null],
    ['   ', null],
    ['  Achar o relógio  ', 'Achar o relógio'],
    ['x'.repeat(120), 'x'.repeat(120)],
    ['x'.repeat(121), null],
    [`  ${'x'.repeat(120)}  `, 'x'.repeat(120)],
  ])('adds %j as %j', (text, title) => {
    expect(titleToAdd(text)).toBe(title);
  });

  const current = makeQuest({ id: 'q', title: 'Extrair na Customs' });
  it.each([
    ['a new title, trimmed', '  Extrair na Woods ', current, 'Extrair na Woods'],
    ['the same title', 'Extrair na Customs', current, null],
    ['the same title with spaces around', '  Extrair na Customs ', current, null],
    ['spaces only', '    ', current, null],
    ['an empty field', '', current, null],
    ['a title over 120 characters', 'y'.repeat(121), current, null],
    ['a mission deleted meanwhile', 'Outra', undefined, null],
  ])('an edit to %s sends %j', (_name, text, quest, sent) => {
    expect(renameOutcome(text, quest)).toBe(sent);
  });

  it.each([
    [null, null],
    ['', null],
    ['u1', 'Ana'],
    ['stranger', 'stranger'],
  ])('names who ticked (%j) as %j', (doneBy, label) => {
    expect(doneByLabel(doneBy, (id) => (id === 'u1' ? 'Ana' : undefined))).toBe(label);
  });
});
