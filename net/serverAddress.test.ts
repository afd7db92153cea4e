import { describe, expect, it } from 'vitest';
import {
  ADDRESS_TEXTS,
  displayAddress,
  fetchServerInfo,
  INFO_PATH,
  isLoopbackHost,
  parseServerAddress,
} from './serverAddress';

describe('parseServerAddress', () => {
  it.each([
    ['bare host means https', 'voz.exemplo.com', 'https://voz.exemplo.com'],
    ['host and port', 'voz.exemplo.com:8443', 'https://voz.exemplo.com:8443'],
    ['full https address', 'https://voz.exemplo.com', 'https://voz.exemplo.com'],
    ['trailing slash and spaces', '  https://Voz.Exemplo.COM/  ', 'https://voz.exemplo.com'],
    ['default port dropped', 'https://voz.exemplo.com:443', 'https://voz.exemplo.com'],
    ['IPv4 address', '192.168.0.5:8443', 'https://192.168.0.5:8443'],
    ['loopback bare host is plain http', '127.0.0.1:8080', 'http://127.0.0.1:8080'],
    ['localhost bare host is plain http', 'localhost:8080', 'http://localhost:8080'],
    ['loopback over http spelled out', 'http://127.0.0.2:9000', 'http://127.0.0.2:9000'],
    ['loopback over https kept', 'https://localhost:8443', 'https://localhost:8443'],
    ['IPv6 loopback', 'http://[::1]:8080', 'http://[::1]:8080'],
    ['accented name in punycode', 'https://vozé.com.br', 'https://xn--voz-dma.com.br'],
  ])('%s: %s', (_label, typed, origin) => {
    expect(parseServerAddress(typed)).toEqual({ ok: true, origin });
  });

  it.each([
    ['empty', '   ', ADDRESS_TEXTS.empty],
    ['plain http to another machine', 'http://voz.exemplo.com', ADDRESS_TEXTS.insecure],
    ['plain http to a LAN address', 'http://192.168.0.5:8080', ADDRESS_TEXTS.insecure],
    ['plain http to a look-alike of localhost', 'http://localhost.evil.com', ADDRESS_TEXTS.insecure],
    ['plain http to 127 inside a name', 'http://127.0.0.1.nip.io', ADDRESS_TEXTS.insecure],
    ['another scheme', 'wss://voz.exemplo.com', ADDRESS_TEXTS.invalid],
    ['a path', 'https://voz.exemplo.com/app', ADDRESS_TEXTS.invalid],
    ['a path without scheme', 'voz.exemplo.com/app', ADDRESS_TEXTS.invalid],
    ['a query', 'https://voz.exemplo.com?x=1', ADDRESS_TEXTS.invalid],
    ['credentials', 'https://ana:senha@voz.exemplo.com', ADDRESS_TEXTS.invalid],
    ['credentials without scheme', 'ana@voz.exemplo.com', ADDRESS_TEXTS.invalid],
    ['spaces inside', 'voz exemplo.com', ADDRESS_TEXTS.invalid],
    ['port out of range', 'voz.exemplo.com:70000', ADDRESS_TEXTS.invalid],
    ['not a port', 'voz.exemplo.com:abc', ADDRESS_TEXTS.invalid],
  ])('refuses %s: %s', (_label, typed, error) => {
    expect(parseServerAddress(typed)).toEqual({ ok: false, error });
  });

  it.each([
    ['localhost', true],
    ['app.localhost', true],
    ['127.0.0.1', true],
    ['127.255.3.9', true],
    ['[::1]', true],
    ['128.0.0.1', false],
    ['localhost.com', false],
    ['velicor.test', false],
  ])('isLoopbackHost(%s) is %s', (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback);
  });

  it.each([
    ['https://voz.exemplo.com', 'voz.exemplo.com'],
    ['https://voz.exemplo.com:8443', 'voz.exemplo.com:8443'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080'],
  ])('shows %s as %s', (origin, shown) => {
    expect(displayAddress(origin)).toBe(shown);
  });
});

const INFO = { service: 'velicor', name: 'Turma', version: '1.2.0', registration: 'invite' };

function answer(status: number, body: string, type = 'application/json') {
  return () => Promise.resolve(new Response(body, { status, headers: { 'Content-Type': type } }));
}

describe('fetchServerInfo', () => {
  it('asks the origin for its info without credentials and returns it', async () => {
    const calls: [string, RequestInit][] = [];
    const result = await fetchServerInfo('https://voz.exemplo.com', (url, init) => {
      calls.push([url, init]);
      return Promise.resolve(new Response(JSON.stringify({ ...INFO, extra: 1 })));
    });
    expect(result).toEqual({ ok: true, info: INFO });
    expect(calls).toHaveLength(1);
    expect(calls[0]?.[0]).toBe('https://voz.exemplo.com' + INFO_PATH);
    expect(calls[0]?.[1]).toMatchObject({ method: 'GET', credentials: 'omit', redirect: 'error' });
  });

  it.each([
    ['no answer at all', () => Promise.reject(new TypeError('Failed to fetch')), ADDRESS_TEXTS.unreachable],
    ['an HTML page', answer(200, '<!doctype html><p>oi</p>', 'text/html'), ADDRESS_TEXTS.notVelicor],
    ['a 404', answer(404, '{"error":{"code":"not_found","message":"x"}}'), ADDRESS_TEXTS.notVelicor],
    ['another JSON service', answer(200, '{"name":"x","version":"1"}'), ADDRESS_TEXTS.notVelicor],
    [
      'an unknown registration policy',
      answer(200, JSON.stringify({ ...INFO, registration: 'maybe' })),
      ADDRESS_TEXTS.notVelicor,
    ],
    ['a server error', answer(502, 'Bad Gateway', 'text/plain'), ADDRESS_TEXTS.notVelicor],
  ])('reports %s', async (_label, fetcher, error) => {
    expect(await fetchServerInfo('https://voz.exemplo.com', fetcher)).toEqual({ ok: false, error });
  });

  it('refuses a plain-http address off this machine without sending anything', async () => {
    let sent = false;
    const result = await fetchServerInfo('http://voz.exemplo.com', () => {
      sent = true;
      return Promise.reject(new Error('unreachable'));
    });
    expect(result).toEqual({ ok: false, error: ADDRESS_TEXTS.insecure });
    expect(sent).toBe(false);
  });

  it('gives up on an address that never answers', async () => {
    const hang = (_url: string, init: RequestInit) =>
      new Promise<Response>((_res, rej) =>
        init.signal?.addEventListener('abort', () => rej(init.signal?.reason)),
      );
    expect(await fetchServerInfo('https://voz.exemplo.com', hang, 20)).toEqual({
      ok: false,
      error: ADDRESS_TEXTS.unreachable,
    });
  });
});
