import { describe, expect, it } from 'vitest';
import { apiBaseFor, gatewayUrlFor } from './config';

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
