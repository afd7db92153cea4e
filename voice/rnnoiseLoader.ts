// Loads the RNNoise module from our own origin. Inside the desktop host the
// page lives on app://localhost, where fetch() cannot read our own files:
// XMLHttpRequest can, and the bytes are compiled here, off the audio thread.
// The SIMD build costs about a fifth less on the audio thread; engines without
// WebAssembly SIMD get the plain build.
import plainUrl from '@shiguredo/rnnoise-wasm/dist/rnnoise.wasm?url';
import simdUrl from '@shiguredo/rnnoise-wasm/dist/rnnoise_simd.wasm?url';

let pending: Promise<WebAssembly.Module> | null = null;

function readBytes(url: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', new URL(url, document.baseURI).href);
    xhr.responseType = 'arraybuffer';
    // Custom schemes report status 0 on success.
    xhr.onload = () =>
      (xhr.status === 0 || (xhr.status >= 200 && xhr.status < 300)) && xhr.response instanceof ArrayBuffer
        ? resolve(xhr.response)
        : reject(new Error(`rnnoise: HTTP ${xhr.status}`));
    xhr.onerror = () => reject(new Error('rnnoise: load failed'));
    xhr.send();
  });
}

/** Picks the SIMD build when this engine can run it. */
export async function compileRnnoise(
  read: (url: string) => Promise<ArrayBuffer>,
): Promise<WebAssembly.Module> {
  const simd = await read(simdUrl);
  if (WebAssembly.validate(simd)) return WebAssembly.compile(simd);
  return WebAssembly.compile(await read(plainUrl));
}

export function loadRnnoiseModule(): Promise<WebAssembly.Module> {
  pending ??= compileRnnoise(readBytes).catch((err: unknown) => {
    // Allow a later attempt (the file may come back after a reload).
    pending = null;
    throw err;
  });
  return pending;
}
