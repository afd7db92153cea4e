// The start-up's first request leaves as soon as the token is known, while
// the rest of the page is still being evaluated; the request made later for
// the same address with the same token takes its answer instead of asking
// again.
import { apiBase } from './config';
import { TokenStore } from './tokenStore';

interface Early {
  url: string;
  token: string;
  response: Promise<Response>;
}

let early: Early | null = null;

/**
 * Sends GET `path` now when a token is stored. Only pages served over
 * http(s) do: the desktop window learns its token from the host's store a
 * little later, and would only send a stale one.
 */
export function sendEarly(path: string, loc: { protocol?: string } | undefined = globalThis.location): void {
  const token = TokenStore.get();
  if (!token || (loc?.protocol !== 'http:' && loc?.protocol !== 'https:')) return;
  const url = apiBase() + path;
  const response = globalThis.fetch(url, { headers: { Authorization: `Bearer ${token}` } });
  // A failure is seen by whoever takes the answer; until then it is not unhandled.
  response.catch(() => undefined);
  early = { url, token, response };
}

/** The answer of the early GET for exactly this address and token, handed out once. */
export function takeEarly(url: string, token: string | null): Promise<Response> | null {
  const e = early;
  if (!e || e.url !== url || e.token !== token) return null;
  early = null;
  return e.response;
}
