export const AVATAR_GREYS = ['#26262c', '#2b2b32', '#303039', '#36363f', '#3c3c46'] as const;

/** First letters of the first two words, upper-cased ("clube do livro" gives "CD"). */
export function initialsOf(name: string): string {
  return name
    .split(' ')
    .filter((w) => w.length > 0)
    .slice(0, 2)
    .map((w) => w.charAt(0))
    .join('')
    .toUpperCase();
}

/**
 * Grey for an avatar without a picture. Characters outside the Basic
 * Multilingual Plane count by their high surrogate, which is exactly what
 * iterating UTF-16 code units gives.
 */
export function avatarGrey(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  }
  // Math.abs on a double never overflows, so -2^31 maps to 2^31 (index 3).
  const idx = Math.abs(h) % AVATAR_GREYS.length;
  return AVATAR_GREYS[idx]!;
}
