/** Where the source lands on an N × N canvas so that it covers it, centred. */
export function coverRect(
  width: number,
  height: number,
  n: number,
): { x: number; y: number; w: number; h: number } {
  const s = Math.max(n / width, n / height);
  const w = width * s;
  const h = height * s;
  return { x: (n - w) / 2, y: (n - h) / 2, w, h };
}

/** Decodes an image file and re-encodes it as an N × N WebP (quality 0.85) covering the square. */
export async function encodeSquareWebp(file: Blob, n: number): Promise<Blob> {
  const bitmap = await createImageBitmap(file);
  try {
    const canvas = document.createElement('canvas');
    canvas.width = n;
    canvas.height = n;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('conversão');
    const r = coverRect(bitmap.width, bitmap.height, n);
    ctx.drawImage(bitmap, r.x, r.y, r.w, r.h);
    const blob = await new Promise<Blob | null>((res) => canvas.toBlob(res, 'image/webp', 0.85));
    // Some engines silently fall back to PNG; only WebP is accepted upstream.
    if (!blob || blob.type !== 'image/webp') throw new Error('conversão');
    return blob;
  } finally {
    bitmap.close();
  }
}
