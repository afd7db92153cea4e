// Loads the RNNoise module bytes from our own origin. Inside the desktop host
// the page lives on app://localhost, where fetch() cannot read our own files:
// XMLHttpRequest can, and the bytes are compiled here, off the audio thread.
import rnnoiseScriptUrl from '@shiguredo/rnnoise-wasm?url';
import { extractWasmBytes } from './rnnoiseKernel';

let pending: Promise<WebAssembly.Module> | null = null;

function readText(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'text';
    // Custom schemes report status 0 on success.
    xhr.onload = () => (xhr.status === 0 || (xhr.status >= 200 && xhr.status < 300) ? resolve(xhr.responseText) : reject(new Error(`rnnoise: HTTP ${xhr.status}`)));
    xhr.onerror = () => reject(new Error('rnnoise: load failed'));
    xhr.send();
  });
}

export function loadRnnoiseModule(): Promise<WebAssembly.Module> {
  pending ??= readText(new URL(rnnoiseScriptUrl, document.baseURI).href)
    .then((text) => WebAssembly.compile(extractWasmBytes(text) as BufferSource))
    .catch((err: unknown) => {
      // Allow a later attempt (the file may come back after a reload).
      pending = null;
      throw err;
    });
  return pending;
}
