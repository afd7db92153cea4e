export const AVATAR_GREYS = ['#26262c', '#2b2b32', '#303039', '#36363f', '#3c3c46'] as const;

/** First letters of the first two words, upper-cased ("clube do livro" gives "CD"). */
export function initialsOf(name: string): string {
  return (
    name
      .split(' ')
      .filter((w) => w.length > 0)
      .slice(0, 2)
      // By code point: a word opening with an emoji keeps the whole emoji
      // instead of half of its surrogate pair.
      .map((w) => String.fromCodePoint(w.codePointAt(0)!))
      .join('')
      .toUpperCase()
  );
}

/** Index into AVATAR_GREYS for a hash; |h| is taken without overflow (-2^31 gives 3). */
export function greyIndex(h: number): number {
  return Math.abs(h) % AVATAR_GREYS.length;
}

/**
 * Grey for an avatar without a picture. A character outside the Basic
 * Multilingual Plane counts once, by its high surrogate.
 */
export function avatarGrey(name: string): string {
  let h = 0;
  for (const ch of name) {
    h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
  }
  return AVATAR_GREYS[greyIndex(h)]!;
}
