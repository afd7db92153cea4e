import * as z from 'zod/mini';

// The server a client signs in to is the user's choice: each group of friends
// hosts its own backend. An address is typed as "host", "host:port" or a full
// "https://host" and kept as an origin (scheme, host, port). Only a server on
// this machine may be reached in the clear: anywhere else passwords and tokens
// would cross the network readable by anyone on the way.

export type AddressResult = { ok: true; origin: string } | { ok: false; error: string };

export const ADDRESS_TEXTS = {
  empty: 'Informe o endereço do servidor.',
  invalid: 'Endereço inválido. Use algo como voz.exemplo.com ou https://voz.exemplo.com.',
  insecure: 'Este endereço não usa conexão segura (https). Fora deste computador, use https://.',
  unreachable: 'Não foi possível falar com este servidor. Confira o endereço e se ele está no ar.',
  notVelicor: 'Este endereço não é de um servidor Velicor.',
} as const;

/** Hosts that name this machine; the URL parser has already normalised them. */
export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === 'localhost' || host.endsWith('.localhost')) return true;
  if (host === '[::1]') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/**
 * The origin an address names. A bare host means https, except on this
 * machine, where a development backend speaks plain http.
 */
export function parseServerAddress(text: string): AddressResult {
  const typed = text.trim();
  if (typed === '') return { ok: false, error: ADDRESS_TEXTS.empty };
  const schemeMatch = /^([a-z][a-z0-9+.-]*):\/\//i.exec(typed);
  if (!schemeMatch && /[/?#@\s\\]/.test(typed)) return { ok: false, error: ADDRESS_TEXTS.invalid };
  let url: URL;
  try {
    url = new URL(schemeMatch ? typed : `https://${typed}`);
  } catch {
    return { ok: false, error: ADDRESS_TEXTS.invalid };
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:')
    return { ok: false, error: ADDRESS_TEXTS.invalid };
  // The address names a server, not a page on it: anything past the origin
  // (a path, a query, a user name) would be silently dropped or sent along.
  if (url.username || url.password || url.search || url.hash || url.pathname !== '/' || url.hostname === '') {
    return { ok: false, error: ADDRESS_TEXTS.invalid };
  }
  const loopback = isLoopbackHost(url.hostname);
  if (!schemeMatch && loopback) url.protocol = 'http:';
  if (url.protocol === 'http:' && !loopback) return { ok: false, error: ADDRESS_TEXTS.insecure };
  return { ok: true, origin: url.origin };
}

/** How the sign-in screen shows an origin: https implied, plain http spelled out. */
export function displayAddress(origin: string): string {
  try {
    const url = new URL(origin);
    return url.protocol === 'https:' ? url.host : url.origin;
  } catch {
    return origin;
  }
}

export const REGISTRATION_POLICIES = ['open', 'invite', 'closed'] as const;
export type RegistrationPolicy = (typeof REGISTRATION_POLICIES)[number];

/** The backend's public description of itself, asked before signing in. */
export const ServerInfoSchema = z.object({
  service: z.literal('velicor'),
  name: z.string(),
  version: z.string(),
  registration: z.enum(REGISTRATION_POLICIES),
});
export type ServerInfo = z.infer<typeof ServerInfoSchema>;

export const INFO_PATH = '/api/info';
/** An address that takes longer than this to answer counts as unreachable. */
export const INFO_TIMEOUT_MS = 10_000;

export type InfoResult = { ok: true; info: ServerInfo } | { ok: false; error: string };

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/** Asks `origin` who it is; every failure comes back as the text to show. */
export async function fetchServerInfo(
  origin: string,
  fetcher: Fetch = (url, init) => globalThis.fetch(url, init),
  timeoutMs: number = INFO_TIMEOUT_MS,
): Promise<InfoResult> {
  const parsed = parseServerAddress(origin);
  if (!parsed.ok) return parsed;
  let response: Response;
  // A controller and a timer rather than AbortSignal.timeout, which the
  // desktop window's engine does not have.
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    response = await fetcher(parsed.origin + INFO_PATH, {
      method: 'GET',
      // No token and no cookie: the address is not trusted yet.
      credentials: 'omit',
      redirect: 'error',
      signal: abort.signal,
    });
  } catch {
    return { ok: false, error: ADDRESS_TEXTS.unreachable };
  } finally {
    clearTimeout(timer);
  }
  if (!response.ok) return { ok: false, error: ADDRESS_TEXTS.notVelicor };
  let body: unknown;
  try {
    body = JSON.parse(await response.text());
  } catch {
    return { ok: false, error: ADDRESS_TEXTS.notVelicor };
  }
  const info = ServerInfoSchema.safeParse(body);
  return info.success ? { ok: true, info: info.data } : { ok: false, error: ADDRESS_TEXTS.notVelicor };
}
