import { describe, expect, it } from 'vitest';
import {
  connectedLine,
  groupParticipants,
  lobbyLine,
  ownStatusLine,
  peopleCount,
  stageReducer,
  statsLabel,
  tileWidth,
  INITIAL_STAGE,
  type StageAction,
  type StageView,
} from './layout';

describe('tile sizing', () => {
  it.each([
    [4, 1000, 600, 494],
    [1, 1000, 600, 1000],
    [1, 1600, 450, 800],
    [3, 900, 900, 519],
    [0, 1000, 600, 0],
    [2, 0, 600, 0],
  ])('%i tiles in %i × %i → %i px wide', (n, w, h, expected) => {
    expect(tileWidth(n, w, h)).toBe(expected);
  });
});

describe('texts', () => {
  it.each([
    [0, 'Ninguém por aqui ainda.', '0 pessoas'],
    [1, '1 pessoa na sala.', '1 pessoa'],
    [2, '2 pessoas na sala.', '2 pessoas'],
  ])('%i people', (n, lobby, header) => {
    expect(lobbyLine(n)).toBe(lobby);
    expect(peopleCount(n)).toBe(header);
  });

  it.each([
    [{ width: 1920, height: 1080, fps: 60, kbps: 5400 }, '1080p · 60 FPS · 5.4 Mbps'],
    [{ width: 1280, height: 720, fps: 30, kbps: 0 }, '720p · 30 FPS'],
  ])('stats badge %o', (s, text) => expect(statsLabel(s)).toBe(text));

  it('omits the latency suffix at 0 ms', () => {
    expect(connectedLine(0)).toBe('Voz conectada');
    expect(connectedLine(42)).toBe('Voz conectada · 42 ms');
  });

  it.each([
    [{ gatewayConnected: false, deafened: true, muted: true, status: 'dnd' }, 'Reconectando…'],
    [{ gatewayConnected: true, deafened: true, muted: true, status: 'online' }, 'Ensurdecido'],
    [{ gatewayConnected: true, deafened: false, muted: true, status: 'dnd' }, 'Mudo'],
    [{ gatewayConnected: true, deafened: false, muted: false, status: 'dnd' }, 'Ocupado'],
    [{ gatewayConnected: true, deafened: false, muted: false, status: 'invisible' }, 'Invisível'],
    [{ gatewayConnected: true, deafened: false, muted: false, status: 'online' }, 'Disponível'],
  ] as const)('own status line %o', (p, text) => expect(ownStatusLine(p)).toBe(text));

  it('counts a sharer with a camera among camera holders, never among the rest', () => {
    const g = groupParticipants(
      [
        { id: 'a', sharing: true },
        { id: 'b', sharing: false },
        { id: 'c', sharing: false },
      ],
      (id) => id === 'a' || id === 'b',
    );
    expect([g.sharers, g.cameras, g.rest].map((l) => l.map((p) => p.id))).toEqual([['a'], ['a', 'b'], ['c']]);
  });
});

describe('stage focus, expansion, minimising and preview', () => {
  const view = (patch: Partial<StageView> = {}): StageView => ({ ...INITIAL_STAGE, ...patch });
  const run = (start: StageView, actions: StageAction[]) => actions.reduce(stageReducer, start);

  it.each<[string, StageView, StageAction[], Partial<StageView>]>([
    ['focus takes a share', view(), [{ type: 'focus', id: 'a' }], { focused: 'a' }],
    ['focus moves to another share', view({ focused: 'a' }), [{ type: 'focus', id: 'b' }], { focused: 'b' }],
    [
      'unfocus of the focused share',
      view({ focused: 'a' }),
      [{ type: 'unfocus', id: 'a' }],
      { focused: null },
    ],
    [
      'unfocus of another share keeps the focus',
      view({ focused: 'a' }),
      [{ type: 'unfocus', id: 'b' }],
      { focused: 'a' },
    ],
    [
      'minimising the focused share leaves the focus',
      view({ focused: 'a' }),
      [{ type: 'minimise', id: 'a' }],
      { focused: null, minimised: new Set(['a']) },
    ],
    [
      'minimising another share keeps the focus',
      view({ focused: 'a' }),
      [{ type: 'minimise', id: 'b' }],
      { focused: 'a', minimised: new Set(['b']) },
    ],
    [
      'restore brings one chip back',
      view({ minimised: new Set(['a', 'b']) }),
      [{ type: 'restore', id: 'a' }],
      { minimised: new Set(['b']) },
    ],
    ['expand opens a share', view(), [{ type: 'expand', id: 'a' }], { expanded: 'a' }],
    ['closing the expanded view', view({ expanded: 'a' }), [{ type: 'closeExpanded' }], { expanded: null }],
    [
      'a share that ended drops its focus, expansion and chip',
      view({ focused: 'a', expanded: 'a', minimised: new Set(['a', 'b']) }),
      [{ type: 'sharers', ids: ['b'], selfSharing: false }],
      { focused: null, expanded: null, minimised: new Set(['b']) },
    ],
    [
      'the remaining shares keep theirs',
      view({ focused: 'b', expanded: 'b', minimised: new Set(['b']) }),
      [{ type: 'sharers', ids: ['b', 'c'], selfSharing: false }],
      { focused: 'b', expanded: 'b', minimised: new Set(['b']) },
    ],
    [
      'the preview ends with the own share',
      view({ preview: true }),
      [{ type: 'sharers', ids: ['a'], selfSharing: false }],
      { preview: false },
    ],
    [
      'the preview stays while the own share goes on',
      view({ preview: true }),
      [{ type: 'sharers', ids: ['me'], selfSharing: true }],
      { preview: true },
    ],
  ])('%s', (_what, start, actions, expected) => {
    expect(run(start, actions)).toEqual({ ...start, ...expected });
  });
});
