import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from './api';
import { sendEarly, takeEarly } from './earlyRequest';
import { MemoryStorage } from './testSupport';

const BASE = 'http://127.0.0.1:8080';
const boot = {
  user: { id: 'u1', name: 'Ana' },
  servers: [],
  dms: [],
  friends: { friends: [], incoming: [], outgoing: [] },
};
let sent: { url: string; auth: string | null }[];

beforeEach(() => {
  sent = [];
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    sent.push({ url, auth: new Headers(init.headers).get('Authorization') });
    return new Response(JSON.stringify(boot), { status: 200 });
  });
});
afterEach(() => {
  // Nothing left over for the next test.
  takeEarly(`${BASE}/bootstrap`, localStorage.getItem('vorna.token'));
  vi.unstubAllGlobals();
});

describe('early start-up request', () => {
  it('is taken by the bootstrap call instead of a second request, once', async () => {
    localStorage.setItem('vorna.token', 'tok');
    sendEarly('/bootstrap', { protocol: 'http:' });
    expect(sent).toEqual([{ url: `${BASE}/bootstrap`, auth: 'Bearer tok' }]);
    expect((await api.bootstrap()).user.id).toBe('u1');
    expect(sent).toHaveLength(1);
    await api.bootstrap();
    expect(sent).toHaveLength(2);
  });

  it.each([
    ['no token stored', null, 'http:'],
    ['the desktop window (its token comes later from the host)', 'tok', 'app:'],
  ])('is not sent with %s', (_name, token, protocol) => {
    if (token) localStorage.setItem('vorna.token', token);
    sendEarly('/bootstrap', { protocol });
    expect(sent).toEqual([]);
  });

  it('is not used once the token changed: the call asks with the current one', async () => {
    localStorage.setItem('vorna.token', 'old');
    sendEarly('/bootstrap', { protocol: 'https:' });
    localStorage.setItem('vorna.token', 'new');
    await api.bootstrap();
    expect(sent.map((s) => s.auth)).toEqual(['Bearer old', 'Bearer new']);
  });
});
