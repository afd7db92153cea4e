import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, apiRequest, ApiError, ValidationError } from './api';
import { MemoryStorage } from './testSupport';
import { TokenStore } from './tokenStore';

const BASE = 'http://127.0.0.1:8080';

interface Sent {
  url: string;
  method: string;
  headers: Headers;
  body: unknown;
}

let sent: Sent[];
let answer: () => Response | Promise<Response>;

function reply(status: number, body: unknown, headers: Record<string, string> = {}): () => Response {
  return () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers });
}

beforeEach(() => {
  sent = [];
  answer = reply(200, {});
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    sent.push({ url, method: init.method ?? 'GET', headers: new Headers(init.headers), body: init.body });
    return answer();
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

const last = (): Sent => sent.at(-1) as Sent;

// Minimal valid answers for each record type.
const user = { id: 'u1', name: 'Ana' };
const server = {
  id: 's1',
  name: 'Sala',
  ownerId: 'u1',
  inviteCode: 'abc',
  categories: [],
  textChannels: [],
  voiceRooms: [],
  members: [],
};
const lists = { friends: [], incoming: [], outgoing: [] };
const quests = { quests: [] };
const dm = { id: 'd1', other: user, lastMessage: null, unread: 0, updatedAt: 1 };

describe('endpoint operations', () => {
  type Row = [string, () => Promise<unknown>, string, string, unknown, unknown];
  // [operation, call, method, path, JSON body sent (undefined: none), answer]
  const rows: Row[] = [
    ['signOut', () => api.signOut(), 'POST', '/api/auth/sign-out', {}, {}],
    [
      'changePassword',
      () => api.changePassword('velha', 'nova-senha'),
      'POST',
      '/api/auth/change-password',
      { currentPassword: 'velha', newPassword: 'nova-senha', revokeOtherSessions: false },
      {},
    ],
    ['bootstrap', () => api.bootstrap(), 'GET', '/bootstrap', undefined, { user, servers: [] }],
    ['createServer', () => api.createServer('Sala'), 'POST', '/servers', { name: 'Sala' }, server],
    ['joinServer', () => api.joinServer('abc'), 'POST', '/servers/join', { inviteCode: 'abc' }, server],
    [
      'fetchMessages',
      () => api.fetchMessages('c1'),
      'GET',
      '/channels/c1/messages?limit=50',
      undefined,
      { messages: [], hasMore: false },
    ],
    [
      'createCategory',
      () => api.createCategory('s1', 'Jogos'),
      'POST',
      '/servers/s1/categories',
      { name: 'Jogos' },
      server,
    ],
    [
      'createChannel',
      () => api.createChannel('s1', 'voice', 'Papo', 'k1'),
      'POST',
      '/servers/s1/channels',
      { kind: 'voice', name: 'Papo', categoryId: 'k1' },
      server,
    ],
    [
      'createChannel outside categories',
      () => api.createChannel('s1', 'text', 'geral'),
      'POST',
      '/servers/s1/channels',
      { kind: 'text', name: 'geral' },
      server,
    ],
    [
      'moveChannel',
      () => api.moveChannel('c1', 'up', 'text'),
      'POST',
      '/channels/c1/move',
      { direction: 'up', kind: 'text' },
      server,
    ],
    [
      'moveChannelToCategory',
      () => api.moveChannelToCategory('c1', 'voice', null),
      'PATCH',
      '/channels/c1/category',
      { kind: 'voice', categoryId: null },
      server,
    ],
    [
      'moveCategory',
      () => api.moveCategory('k1', 'down'),
      'POST',
      '/categories/k1/move',
      { direction: 'down' },
      server,
    ],
    ['deleteCategory', () => api.deleteCategory('k1'), 'DELETE', '/categories/k1', undefined, server],
    [
      'reorderServers',
      () => api.reorderServers(['s2', 's1']),
      'PUT',
      '/me/server-order',
      { serverIds: ['s2', 's1'] },
      {},
    ],
    ['updateName', () => api.updateName('Ana B'), 'PATCH', '/me', { name: 'Ana B' }, {}],
    [
      'createRole',
      () => api.createRole('s1', { name: 'Mod', color: '#aabbcc', permissions: 4, hoist: true }),
      'POST',
      '/servers/s1/roles',
      { name: 'Mod', color: '#aabbcc', permissions: 4, hoist: true },
      server,
    ],
    [
      'updateRole',
      () => api.updateRole('r1', { hoist: false }),
      'PATCH',
      '/roles/r1',
      { hoist: false },
      server,
    ],
    ['deleteRole', () => api.deleteRole('r1'), 'DELETE', '/roles/r1', undefined, server],
    ['moveRole', () => api.moveRole('r1', 'up'), 'POST', '/roles/r1/move', { direction: 'up' }, server],
    [
      'setMemberRoles',
      () => api.setMemberRoles('s1', 'u2', ['r1']),
      'PUT',
      '/servers/s1/members/u2/roles',
      { roleIds: ['r1'] },
      server,
    ],
    ['renameServer', () => api.renameServer('s1', 'Nova'), 'PATCH', '/servers/s1', { name: 'Nova' }, server],
    [
      'regenerateInvite',
      () => api.regenerateInvite('s1'),
      'POST',
      '/servers/s1/invite/regenerate',
      {},
      server,
    ],
    [
      'loadBans',
      () => api.loadBans('s1'),
      'GET',
      '/servers/s1/bans',
      undefined,
      { bans: [{ user, createdAt: 3 }] },
    ],
    ['unban', () => api.unban('s1', 'u2'), 'DELETE', '/servers/s1/bans/u2', undefined, {}],
    ['openDm', () => api.openDm('u2'), 'POST', '/dms', { userId: 'u2' }, dm],
    [
      'sendFriendRequest by name',
      () => api.sendFriendRequest({ name: 'bia' }),
      'POST',
      '/friends/request',
      { name: 'bia' },
      lists,
    ],
    [
      'sendFriendRequest by id',
      () => api.sendFriendRequest({ userId: 'u2' }),
      'POST',
      '/friends/request',
      { userId: 'u2' },
      lists,
    ],
    ['acceptFriend', () => api.acceptFriend('f1'), 'POST', '/friends/f1/accept', {}, lists],
    ['removeFriend', () => api.removeFriend('f1'), 'DELETE', '/friends/f1', undefined, lists],
    ['fetchQuests', () => api.fetchQuests('s1'), 'GET', '/servers/s1/quests', undefined, quests],
    ['addQuest', () => api.addQuest('s1', 'Zerar'), 'POST', '/servers/s1/quests', { title: 'Zerar' }, quests],
    [
      'patchQuest done',
      () => api.patchQuest('q1', { done: true }),
      'PATCH',
      '/quests/q1',
      { done: true },
      quests,
    ],
    [
      'patchQuest title',
      () => api.patchQuest('q1', { title: 'Boss' }),
      'PATCH',
      '/quests/q1',
      { title: 'Boss' },
      quests,
    ],
    ['removeQuest', () => api.removeQuest('q1'), 'DELETE', '/quests/q1', undefined, quests],
    [
      'clearDoneQuests',
      () => api.clearDoneQuests('s1'),
      'DELETE',
      '/servers/s1/quests/done',
      undefined,
      quests,
    ],
    ['leaveServer', () => api.leaveServer('s1'), 'POST', '/servers/s1/leave', {}, {}],
    [
      'moderate',
      () => api.moderate('s1', { targetId: 'u2', action: 'move', roomId: 'v2' }),
      'POST',
      '/servers/s1/moderation',
      { targetId: 'u2', action: 'move', roomId: 'v2' },
      {},
    ],
    [
      'voiceToken',
      () => api.voiceToken('v1'),
      'POST',
      '/rooms/v1/token',
      {},
      { livekitUrl: 'ws://lk', token: 'jwt' },
    ],
  ];

  it.each(rows)('%s sends the documented request', async (_name, call, method, path, body, answerBody) => {
    answer = reply(200, answerBody);
    await call();
    expect(sent).toHaveLength(1);
    expect(last().method).toBe(method);
    expect(last().url).toBe(BASE + path);
    if (body === undefined) {
      expect(last().body).toBeUndefined();
      expect(last().headers.has('Content-Type')).toBe(false);
    } else {
      expect(JSON.parse(last().body as string)).toEqual(body);
      expect(last().headers.get('Content-Type')).toBe('application/json');
    }
  });

  it('requests without a meaningful body send exactly "{}"', async () => {
    await api.signOut();
    expect(last().body).toBe('{}');
  });

  it('returns the validated record with defaults filled and unknown keys dropped', async () => {
    answer = reply(200, { user: { ...user, secret: 'x' }, servers: [server], extra: 1 });
    const boot = await api.bootstrap();
    expect(boot).toEqual({ user, servers: [{ ...server, roles: [] }], dms: [], friends: lists });
  });

  it.each([
    [
      'uploadServerIcon',
      () => api.uploadServerIcon('s1', new Blob(['RIFF'], { type: 'image/webp' })),
      '/servers/s1/icon',
      server,
    ],
    [
      'updateAvatar',
      () => api.updateAvatar(new Blob(['RIFF'], { type: 'image/webp' })),
      '/me/avatar',
      { image: '/media/a.webp' },
    ],
  ])('%s sends the bytes with the image media type', async (_name, call, path, answerBody) => {
    answer = reply(200, answerBody);
    await call();
    expect(last().url).toBe(BASE + path);
    expect(last().method).toBe('POST');
    expect(last().headers.get('Content-Type')).toBe('image/webp');
    expect(last().body).toBeInstanceOf(Blob);
  });

  it('updateAvatar returns the new picture address', async () => {
    answer = reply(200, { image: '/media/a.webp' });
    await expect(api.updateAvatar(new Blob(['x'], { type: 'image/webp' }))).resolves.toBe('/media/a.webp');
  });

  it('an identifier cannot leave its path segment', async () => {
    answer = reply(200, quests);
    await api.removeQuest('../servers/s1/quests/done');
    expect(last().url).toBe(`${BASE}/quests/..%2Fservers%2Fs1%2Fquests%2Fdone`);
  });

  it.each([
    ['user with e-mail', { user: { id: 'u1', email: 'ana@x.com' } }, 'ana@x.com'],
    ['no user', {}, null],
    ['null session', null, null],
    ['user without e-mail', { user: { id: 'u1' } }, null],
  ])('getSessionEmail with %s', async (_label, body, expected) => {
    answer = reply(200, body);
    await expect(api.getSessionEmail()).resolves.toBe(expected);
    expect(last().url).toBe(`${BASE}/api/auth/get-session`);
  });
});

describe('apiRequest', () => {
  it('sends no Authorization header at all without a token, and the bearer token read afresh with one', async () => {
    await apiRequest('/bootstrap');
    expect(last().headers.has('Authorization')).toBe(false);

    TokenStore.set('tok-1');
    await apiRequest('/bootstrap');
    expect(last().headers.get('Authorization')).toBe('Bearer tok-1');

    localStorage.setItem('vorna.token', 'tok-2');
    await apiRequest('/bootstrap');
    expect(last().headers.get('Authorization')).toBe('Bearer tok-2');

    TokenStore.clear();
    await apiRequest('/bootstrap');
    expect(last().headers.has('Authorization')).toBe(false);
  });

  it('keeps a Content-Type the caller gave', async () => {
    await apiRequest('/x', { method: 'POST', headers: { 'content-type': 'text/plain' }, body: 'hi' });
    expect(last().headers.get('Content-Type')).toBe('text/plain');
  });

  it('uses the configured base address', async () => {
    vi.stubEnv('VITE_API_BASE', 'https://voz.example.com/');
    await apiRequest('/bootstrap');
    expect(last().url).toBe('https://voz.example.com/bootstrap');
  });

  it.each([
    [
      'ErrorBody',
      404,
      { error: { code: 'invalid_invite', message: 'Convite inválido.' } },
      'invalid_invite',
      'Convite inválido.',
    ],
    ['HTML page', 500, '<html><body>Internal</body></html>', 'http_500', 'Algo deu errado.'],
    [
      'top-level code and message',
      400,
      { code: 'bad_name', message: 'Nome inválido.' },
      'bad_name',
      'Nome inválido.',
    ],
    ['error code without message', 403, { error: { code: 'forbidden' } }, 'forbidden', 'Algo deu errado.'],
    [
      'error object preferred over top level',
      409,
      { error: { code: 'inner', message: 'Dentro.' }, code: 'outer', message: 'Fora.' },
      'inner',
      'Dentro.',
    ],
    [
      'error message with top-level code',
      422,
      { error: { message: 'Dentro.' }, code: 'outer' },
      'outer',
      'Dentro.',
    ],
    ['empty body', 502, '', 'http_502', 'Algo deu errado.'],
    ['JSON without either', 401, { ok: false }, 'http_401', 'Algo deu errado.'],
    ['fields of the wrong type', 400, { error: { code: 7, message: ['x'] } }, 'http_400', 'Algo deu errado.'],
    ['a JSON array', 400, [1, 2], 'http_400', 'Algo deu errado.'],
    ['redirect-like status', 304, '', 'http_304', 'Algo deu errado.'],
  ])('a failure with %s', async (_label, status, body, code, message) => {
    answer = status === 304 ? () => new Response(null, { status }) : reply(status, body);
    const err = await apiRequest('/servers/join', { method: 'POST', body: '{}' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status, code, message });
  });

  it('an unreachable server gives status 0 "network"', async () => {
    answer = () => Promise.reject(new TypeError('fetch failed'));
    const err = await api.bootstrap().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status: 0, code: 'network', message: 'Servidor fora do ar. Tente de novo.' });
  });

  it.each([
    ['a body that is not JSON', '<html>ok</html>'],
    ['a record of the wrong shape', { user: { id: 1 }, servers: [] }],
    ['a fractional time inside a list', { user, servers: [], dms: [{ ...dm, updatedAt: 1.5 }] }],
  ])('a 200 answer with %s is a validation failure, not an ApiError', async (_label, body) => {
    answer = reply(200, body);
    const err = await api.bootstrap().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ValidationError);
    expect(err).not.toBeInstanceOf(ApiError);
  });
});

describe('sign-in token', () => {
  it.each([
    [
      'signIn',
      () => api.signIn('ana@x.com', ' pw '),
      '/api/auth/sign-in/email',
      { email: 'ana@x.com', password: ' pw ' },
    ],
    [
      'signUp',
      () => api.signUp('ana', 'ana@x.com', 'pw'),
      '/api/auth/sign-up/email',
      { name: 'ana', email: 'ana@x.com', password: 'pw' },
    ],
    [
      'signUp with an invite code',
      () => api.signUp('ana', 'ana@x.com', 'pw', 'ABC123'),
      '/api/auth/sign-up/email',
      { name: 'ana', email: 'ana@x.com', password: 'pw', invite: 'ABC123' },
    ],
  ])('%s stores the token of "set-auth-token"', async (_name, call, path, body) => {
    answer = reply(200, { user }, { 'set-auth-token': 'fresh' });
    await call();
    expect(last().url).toBe(BASE + path);
    expect(JSON.parse(last().body as string)).toEqual(body);
    expect(TokenStore.get()).toBe('fresh');
  });

  it.each([
    ['no header', {}],
    ['an empty header', { 'set-auth-token': '' }],
  ])('an answer with %s leaves the stored token as it was', async (_label, headers) => {
    TokenStore.set('old');
    answer = reply(200, { user }, headers);
    await api.signIn('ana@x.com', 'pw');
    expect(TokenStore.get()).toBe('old');
  });

  it('a refused sign-in stores nothing', async () => {
    answer = reply(401, { code: 'INVALID_EMAIL_OR_PASSWORD', message: 'x' }, { 'set-auth-token': 'nope' });
    await expect(api.signIn('a@x.com', 'pw')).rejects.toMatchObject({ code: 'INVALID_EMAIL_OR_PASSWORD' });
    expect(TokenStore.get()).toBeNull();
  });
});
