import { describe, expect, it } from 'vitest';
import { AVATAR_GREYS, avatarGrey, greyIndex, initialsOf } from './avatarRules';

describe('initialsOf', () => {
  it.each([
    ['clube do livro', 'CD'],
    ['  ana   maria  silva ', 'AM'],
    ['ana', 'A'],
    ['   ana   ', 'A'],
    ['', ''],
    ['élio ávila', 'ÉÁ'],
    ['🎮 noite de jogos', '🎮N'],
  ])('%j gives %j', (name, expected) => {
    expect(initialsOf(name)).toBe(expected);
  });
});

describe('avatarGrey', () => {
  // Reference hash written independently: h = h*31 + c over code points,
  // astral characters counted by their high surrogate, wrapped to int32.
  function reference(name: string): number {
    let h = 0n;
    for (const ch of name) {
      const cp = ch.codePointAt(0)!;
      const c = cp > 0xffff ? Math.floor((cp - 0x10000) / 0x400) + 0xd800 : cp;
      h = BigInt.asIntN(32, h * 31n + BigInt(c));
    }
    const abs = h < 0n ? -h : h;
    return Number(abs % 5n);
  }

  it('draws an empty name on the first grey', () => {
    expect(avatarGrey('')).toBe('#26262c');
  });

  it.each(['ana', 'Bruno Lima', 'zé', 'a'.repeat(40), 'gato 🐱', '🐱🐱', 'Ωmega'])(
    'matches the hash rule for %j',
    (name) => {
      expect(avatarGrey(name)).toBe(AVATAR_GREYS[reference(name)]);
    },
  );

  it('counts an astral character once, by its high surrogate', () => {
    expect(avatarGrey('🐱')).toBe(avatarGrey('\ud83d'));
    expect(avatarGrey('🐱')).not.toBe(avatarGrey('\ud83d\ud83d'));
  });

  it('maps the most negative hash to index 3 without overflow', () => {
    expect(greyIndex(-2147483648)).toBe(3);
    expect(greyIndex(-7)).toBe(2);
  });
});
