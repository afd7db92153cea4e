import { describe, expect, it } from 'vitest';
import {
  connectedLine,
  groupParticipants,
  lobbyLine,
  ownStatusLine,
  peopleCount,
  statsLabel,
  tileWidth,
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
