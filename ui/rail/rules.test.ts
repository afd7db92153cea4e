import { describe, expect, it } from 'vitest';
import { makeServer, makeVoiceRoom } from '../../model/fixtures';
import { ApiError, ValidationError } from '../../net/api';
import { coverRect } from './encodeSquareWebp';
import { activityMark, addServerErrorText, badgeText, reorderAfterDrop } from './rules';

describe('reorderAfterDrop', () => {
  const ids = ['A', 'B', 'C'];
  it.each([
    ['A', 'C', ['B', 'A', 'C']],
    ['C', 'A', ['C', 'A', 'B']],
    ['A', 'B', ['A', 'B', 'C']],
    ['B', 'A', ['B', 'A', 'C']],
  ])('dragging %s onto %s gives %j', (dragged, target, expected) => {
    expect(reorderAfterDrop(ids, dragged, target)).toEqual(expected);
  });

  it.each([
    ['a drop on itself', 'B', 'B'],
    ['no drag running', null, 'B'],
    ['an unknown target', 'A', 'Z'],
  ])('changes nothing for %s', (_what, dragged, target) => {
    expect(reorderAfterDrop(ids, dragged, target)).toBeNull();
  });
});

describe('activityMark', () => {
  const rooms = [makeVoiceRoom({ id: 'r1' }), makeVoiceRoom({ id: 'r2' })];
  const server = makeServer({ voiceRooms: rooms });
  it.each([
    ['nobody anywhere', {}, null],
    ['people in one room', { r1: [{ sharing: false }] }, 'voice'],
    ['a sharer in a later room', { r1: [{ sharing: false }], r2: [{ sharing: true }] }, 'live'],
    ['a sharer in the first room', { r1: [{ sharing: true }], r2: [{ sharing: false }] }, 'live'],
  ] as const)('%s gives %s', (_what, people, expected) => {
    const byRoom = people as Record<string, Array<{ sharing: boolean }>>;
    expect(activityMark(server, (id) => byRoom[id] ?? [])).toBe(expected);
  });
});

describe('badgeText', () => {
  it.each([
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('%i shows %s', (n, text) => expect(badgeText(n)).toBe(text));
});

describe('addServerErrorText', () => {
  it.each([
    [new ApiError(404, 'invalid_invite', 'x'), 'Convite não encontrado. Confira o código.'],
    [new ApiError(403, 'banned', 'x'), 'Você foi banido deste servidor.'],
    [new ApiError(0, 'network', 'x'), 'Servidor fora do ar. Tente de novo.'],
    [new ApiError(500, 'internal', 'Falhou feio'), 'Algo deu errado. Tente de novo.'],
    [new ValidationError('/servers', 'bad'), 'Algo deu errado. Tente de novo.'],
    [new Error('invalid_invite'), 'Algo deu errado. Tente de novo.'],
  ])('%o reads %j', (err, text) => {
    expect(addServerErrorText(err)).toBe(text);
  });
});

describe('coverRect', () => {
  it('centres a 400 × 200 picture so that its middle 200 × 200 fills the icon', () => {
    const r = coverRect(400, 200, 128);
    expect(r).toEqual({ x: -64, y: 0, w: 256, h: 128 });
    // The visible source window is the canvas mapped back through the scale.
    const s = r.w / 400;
    expect([-r.x / s, (-r.x + 128) / s]).toEqual([100, 300]);
  });
  it('covers a tall picture along its width', () => {
    expect(coverRect(100, 300, 128)).toEqual({ x: 0, y: -128, w: 128, h: 384 });
  });
});
