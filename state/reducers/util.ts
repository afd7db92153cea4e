/**
 * Copy of `list` with `item` at `index`. (Array.prototype.with is missing
 * from the Chromium inside Qt WebEngine 6.4, so it is not used.)
 */
export function replaceAt<T>(list: readonly T[], index: number, item: T): T[] {
  const copy = list.slice();
  copy[index] = item;
  return copy;
}
