import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  apiBase,
  apiBaseFor,
  chooseServer,
  chosenServer,
  defaultApiBase,
  DESKTOP_API_BASE,
  gatewayUrl,
  gatewayUrlFor,
  SERVER_KEY,
} from './config';
import { MemoryStorage } from './testSupport';
import { TOKEN_KEY } from './tokenStore';

describe('backend address', () => {
  it.each([
    [
      'page served by the backend over http',
      { protocol: 'http:', origin: 'http://192.168.0.5:8080' },
      {},
      'http://192.168.0.5:8080',
    ],
    [
      'page served over https',
      { protocol: 'https:', origin: 'https://voz.example.com' },
      {},
      'https://voz.example.com',
    ],
    ['desktop page', { protocol: 'app:', origin: 'app://localhost' }, {}, 'http://127.0.0.1:8080'],
    ['no page location', undefined, {}, 'http://127.0.0.1:8080'],
    [
      'build setting wins',
      { protocol: 'app:', origin: 'app://localhost' },
      { VITE_API_BASE: 'https://api.example.com/' },
      'https://api.example.com',
    ],
    [
      'blank build setting ignored',
      { protocol: 'https:', origin: 'https://a.example' },
      { VITE_API_BASE: '  ' },
      'https://a.example',
    ],
  ])('%s', (_label, location, env, expected) => {
    expect(apiBaseFor(location, env)).toBe(expected);
  });

  it.each([
    ['http://127.0.0.1:8080', {}, 'ws://127.0.0.1:8080/gateway'],
    ['https://voz.example.com', {}, 'wss://voz.example.com/gateway'],
    ['https://voz.example.com/', {}, 'wss://voz.example.com/gateway'],
    [
      'https://voz.example.com',
      { VITE_GATEWAY_URL: 'wss://gw.example.com/gateway' },
      'wss://gw.example.com/gateway',
    ],
  ])('gateway of %s', (base, env, expected) => {
    expect(gatewayUrlFor(base, env)).toBe(expected);
  });
});

describe('chosen server', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    vi.stubGlobal('location', { protocol: 'app:', origin: 'app://localhost' });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('requests and the gateway follow the chosen server; the build default comes back when it is chosen again', () => {
    expect(apiBase()).toBe(DESKTOP_API_BASE);
    chooseServer('https://voz.exemplo.com');
    expect(storage.getItem(SERVER_KEY)).toBe('https://voz.exemplo.com');
    expect([apiBase(), gatewayUrl()]).toEqual(['https://voz.exemplo.com', 'wss://voz.exemplo.com/gateway']);
    chooseServer(defaultApiBase());
    expect(storage.getItem(SERVER_KEY)).toBeNull();
    expect(apiBase()).toBe(DESKTOP_API_BASE);
  });

  it.each([
    ['a new server drops the token', 'https://voz.exemplo.com', null],
    ['the same server keeps it', DESKTOP_API_BASE, 'tok'],
  ])('%s', (_label, origin, token) => {
    storage.setItem(TOKEN_KEY, 'tok');
    chooseServer(origin);
    expect(storage.getItem(TOKEN_KEY)).toBe(token);
  });

  it.each([
    ['plain http off this machine', 'http://voz.exemplo.com'],
    ['not an address', 'nada de endereço'],
  ])('a stored value that is %s counts as none', (_label, stored) => {
    storage.setItem(SERVER_KEY, stored);
    expect(chosenServer()).toBeNull();
    expect(apiBase()).toBe(DESKTOP_API_BASE);
  });
});
