// Where the backend lives: the server the user chose on the sign-in screen
// ("vorna.server"), else the build's default. A build may name the default
// with VITE_API_BASE / VITE_GATEWAY_URL; otherwise a page served over http(s)
// talks to the origin that served it (the backend serves the page app), and
// the desktop build, whose pages come from app://localhost, talks to the local
// backend.
import { getPref, removePref, setPref } from './prefs';
import { parseServerAddress } from './serverAddress';
import { TokenStore } from './tokenStore';

export const DESKTOP_API_BASE = 'http://127.0.0.1:8080';

export interface PageLocation {
  protocol: string;
  origin: string;
}

export interface BuildEnv {
  VITE_API_BASE?: string;
  VITE_GATEWAY_URL?: string;
}

function trimSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

export function apiBaseFor(location: PageLocation | undefined, env: BuildEnv = {}): string {
  const configured = env.VITE_API_BASE?.trim();
  if (configured) return trimSlashes(configured);
  if (location && (location.protocol === 'http:' || location.protocol === 'https:')) {
    return trimSlashes(location.origin);
  }
  return DESKTOP_API_BASE;
}

/** The API base with ws/wss for http/https and the path "/gateway" appended. */
export function gatewayUrlFor(apiBase: string, env: BuildEnv = {}): string {
  const configured = env.VITE_GATEWAY_URL?.trim();
  if (configured) return configured;
  return trimSlashes(apiBase).replace(/^http(s?):/i, (_m, s: string) => `ws${s}:`) + '/gateway';
}

function buildEnv(): BuildEnv {
  // Written out in full so the bundler substitutes the values at build time;
  // read on every call so tests can stub them.
  const text = (v: unknown) => (typeof v === 'string' ? v : undefined);
  return {
    VITE_API_BASE: text(import.meta.env.VITE_API_BASE),
    VITE_GATEWAY_URL: text(import.meta.env.VITE_GATEWAY_URL),
  };
}

function pageLocation(): PageLocation | undefined {
  const loc = (globalThis as { location?: PageLocation }).location;
  return loc && typeof loc.protocol === 'string' ? loc : undefined;
}

export const SERVER_KEY = 'vorna.server';

/** The build's server: what the sign-in screen offers until the user picks another. */
export function defaultApiBase(): string {
  return apiBaseFor(pageLocation(), buildEnv());
}

/** The server the user picked, or null; a malformed stored value counts as none. */
export function chosenServer(): string | null {
  const stored = getPref(SERVER_KEY);
  if (!stored) return null;
  const parsed = parseServerAddress(stored);
  return parsed.ok ? parsed.origin : null;
}

/**
 * Makes `origin` the server every later request and gateway attempt goes to.
 * A token belongs to the server that issued it, so a change drops it: the
 * user signs in again on the new server.
 */
export function chooseServer(origin: string): void {
  if (origin === (chosenServer() ?? defaultApiBase())) return;
  if (origin === defaultApiBase()) removePref(SERVER_KEY);
  else setPref(SERVER_KEY, origin);
  TokenStore.clear();
}

export function apiBase(): string {
  return chosenServer() ?? defaultApiBase();
}

export function gatewayUrl(): string {
  const chosen = chosenServer();
  // The build's gateway setting belongs to the build's server only.
  if (chosen) return gatewayUrlFor(chosen);
  const env = buildEnv();
  return gatewayUrlFor(apiBaseFor(pageLocation(), env), env);
}
