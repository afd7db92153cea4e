import { describe, expect, it } from 'vitest';
import { makeCategory, makeServer, makeTextChannel, makeVoiceRoom } from '../../model/fixtures';
import { moveTargets, parseCollapsed, sidebarEntries, type SidebarEntry } from './rules';

const label = (e: SidebarEntry) =>
  e.kind === 'category' ? `[${e.category.name}]` : `${e.kind}:${e.channel.name}`;

describe('sidebarEntries', () => {
  const A = makeCategory({ id: 'A', name: 'A' });
  const B = makeCategory({ id: 'B', name: 'B' });
  const server = makeServer({
    categories: [B, A],
    textChannels: [
      makeTextChannel({ name: 'geral', categoryId: null }),
      makeTextChannel({ name: 'a1', categoryId: 'A' }),
      makeTextChannel({ name: 'b1', categoryId: 'B' }),
    ],
    voiceRooms: [
      makeVoiceRoom({ name: 'Sala', categoryId: null }),
      makeVoiceRoom({ name: 'a-voz', categoryId: 'A' }),
    ],
  });

  it('lists uncategorised text then voice, then each category in record order', () => {
    expect(sidebarEntries(server, new Set()).map(label)).toEqual([
      'text:geral',
      'voice:Sala',
      '[B]',
      'text:b1',
      '[A]',
      'text:a1',
      'voice:a-voz',
    ]);
  });

  it('hides the channels of a collapsed category but keeps its header', () => {
    expect(sidebarEntries(server, new Set(['A'])).map(label)).toEqual([
      'text:geral',
      'voice:Sala',
      '[B]',
      'text:b1',
      '[A]',
    ]);
  });

  it('shows no header on a server without categories', () => {
    const flat = makeServer({ categories: [] });
    expect(sidebarEntries(flat, new Set()).every((e) => e.kind !== 'category')).toBe(true);
  });
});

describe('parseCollapsed', () => {
  it.each([
    [null, []],
    ['["a","b"]', ['a', 'b']],
    ['not json', []],
    ['{"a":1}', []],
    ['["a",2]', []],
    ['"a"', []],
  ])('%j reads as %j', (raw, ids) => {
    expect([...parseCollapsed(raw)]).toEqual(ids);
  });
});

describe('moveTargets', () => {
  const cats = [makeCategory({ id: 'A', name: 'A' }), makeCategory({ id: 'B', name: 'B' })];
  it.each([
    ['a channel in A', 'A', ['B', 'Sem categoria']],
    ['a channel without category', null, ['A', 'B']],
  ])('%s offers %j', (_what, cat, labels) => {
    expect(moveTargets(cats, cat).map((t) => t.label)).toEqual(labels);
  });
  it('offers only "Sem categoria" for a filed channel on a one-category server, and nothing without categories', () => {
    expect(moveTargets([cats[0]!], 'A')).toEqual([{ id: null, label: 'Sem categoria' }]);
    expect(moveTargets([], null)).toEqual([]);
  });
});
