// The REST interface against the real backend binary: accounts, a server's life,
// friends, missions, uploads and the answers to bad requests.
import { createHmac } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { removeDataDir, startBackend, type Backend } from './harness';

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

let b: Backend;
let seq = 0;

beforeAll(async () => {
  b = await startBackend();
});
afterAll(async () => {
  await b.stop();
  removeDataDir(b);
});

async function call(
  method: string,
  path: string,
  opts: {
    token?: string;
    body?: unknown;
    raw?: BodyInit;
    type?: string;
    headers?: Record<string, string>;
  } = {},
) {
  const headers: Record<string, string> = { ...(opts.headers ?? {}) };
  if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
  let body: BodyInit | undefined = opts.raw;
  if (opts.body !== undefined) {
    body = typeof opts.body === 'string' ? opts.body : JSON.stringify(opts.body);
    headers['Content-Type'] = 'application/json';
  }
  if (opts.type) headers['Content-Type'] = opts.type;
  const res = await fetch(b.url + path, { method, headers, body });
  const text = await res.text();
  let json: Json | null = null;
  try {
    json = text ? (JSON.parse(text) as Json) : null;
  } catch {
    json = null;
  }
  return { status: res.status, headers: res.headers, json, text };
}

/** A voice token's parts, its signature checked against the media server secret the harness gives the backend. */
function readVoiceToken(token: string, secret = 'secret') {
  const [header = '', claims = '', signature = ''] = token.split('.');
  const expected = createHmac('sha256', secret).update(`${header}.${claims}`).digest('base64url');
  const part = (p: string) => JSON.parse(Buffer.from(p, 'base64url').toString('utf8')) as Json;
  return { signedWithSecret: signature === expected, header: part(header), claims: part(claims) };
}

async function account(name: string) {
  const email = `${name.toLowerCase()}${++seq}@exemplo.com`;
  const r = await call('POST', '/api/auth/sign-up/email', {
    body: { name, email, password: 'senha-boa-123' },
  });
  expect(r.status).toBe(200);
  const token = r.headers.get('set-auth-token');
  expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);
  const boot = await call('GET', '/bootstrap', { token: token! });
  return { id: boot.json!.user.id as string, name, email, token: token! };
}

describe('accounts', () => {
  it('signs up into an empty bootstrap and reads the session e-mail', async () => {
    const a = await account('Ana');
    const boot = await call('GET', '/bootstrap', { token: a.token });
    expect(boot.json).toEqual({
      user: { id: a.id, name: 'Ana', image: null },
      servers: [],
      dms: [],
      friends: { friends: [], incoming: [], outgoing: [] },
    });
    const session = await call('GET', '/api/auth/get-session', { token: a.token });
    expect(session.json!.user.email).toBe(a.email);
  });

  it.each([
    [
      'an e-mail already used',
      (e: string) => ({ name: 'x', email: e, password: 'senha-boa-123' }),
      'USER_ALREADY_EXISTS',
    ],
    [
      'a short password',
      () => ({ name: 'x', email: `novo${++seq}@x.com`, password: '1234567' }),
      'PASSWORD_TOO_SHORT',
    ],
    [
      'a malformed e-mail',
      () => ({ name: 'x', email: 'sem-arroba', password: 'senha-boa-123' }),
      'INVALID_EMAIL',
    ],
  ])('refuses sign-up with %s', async (_label, body, code) => {
    const a = await account('Bia');
    const r = await call('POST', '/api/auth/sign-up/email', { body: body(a.email.toUpperCase()) });
    expect(r.status).toBeGreaterThanOrEqual(400);
    expect(r.json!.error.code).toBe(code);
    expect(r.headers.get('set-auth-token')).toBeNull();
  });

  it('signs in, changes the password and signs out for good', async () => {
    const a = await account('Caio');
    const wrong = await call('POST', '/api/auth/sign-in/email', {
      body: { email: a.email, password: 'errada-123' },
    });
    expect(wrong.status).toBe(401);
    expect(wrong.json!.error.code).toBe('INVALID_EMAIL_OR_PASSWORD');

    const ok = await call('POST', '/api/auth/sign-in/email', {
      body: { email: ` ${a.email.toUpperCase()} `, password: 'senha-boa-123' },
    });
    expect(ok.status).toBe(200);
    const token = ok.headers.get('set-auth-token')!;

    const bad = await call('POST', '/api/auth/change-password', {
      token,
      body: { currentPassword: 'nao-e-essa', newPassword: 'outra-senha-1', revokeOtherSessions: false },
    });
    expect(bad.status).toBe(400);
    const changed = await call('POST', '/api/auth/change-password', {
      token,
      body: { currentPassword: 'senha-boa-123', newPassword: 'outra-senha-1', revokeOtherSessions: false },
    });
    expect(changed.status).toBe(200);
    expect(
      (await call('POST', '/api/auth/sign-in/email', { body: { email: a.email, password: 'outra-senha-1' } }))
        .status,
    ).toBe(200);

    expect((await call('POST', '/api/auth/sign-out', { token, body: {} })).status).toBe(200);
    const after = await call('GET', '/bootstrap', { token });
    expect(after.status).toBe(401);
    expect(after.json!.error.code).toBe('unauthorized');
    // The first session is untouched.
    expect((await call('GET', '/bootstrap', { token: a.token })).status).toBe(200);
  });

  it('slows down repeated failed sign-ins for one e-mail with a Portuguese message', async () => {
    const a = await account('Duda');
    const statuses: number[] = [];
    for (let i = 0; i < 6; i++) {
      statuses.push(
        (
          await call('POST', '/api/auth/sign-in/email', {
            body: { email: a.email, password: `chute-${i}-xyz` },
          })
        ).status,
      );
    }
    expect(statuses.slice(0, 5)).toEqual([401, 401, 401, 401, 401]);
    expect(statuses[5]).toBe(429);
    const blocked = await call('POST', '/api/auth/sign-in/email', {
      body: { email: a.email, password: 'senha-boa-123' },
    });
    expect(blocked.status).toBe(429);
    expect(blocked.json!.error.message).toBe('Muitas tentativas. Espere um pouco e tente de novo.');
  });
});

describe('a server', () => {
  it('is created, joined, organised, moderated and left', async () => {
    const owner = await account('Dono');
    const guest = await account('Visita');
    const created = await call('POST', '/servers', { token: owner.token, body: { name: 'Clube' } });
    expect(created.status).toBe(200);
    const server = created.json!;
    expect(server.inviteCode).toMatch(/^[a-z0-9]{10}$/);

    const wrong = await call('POST', '/servers/join', {
      token: guest.token,
      body: { inviteCode: 'naoexiste' },
    });
    expect([wrong.status, wrong.json!.error.code]).toEqual([404, 'invalid_invite']);
    const joined = await call('POST', '/servers/join', {
      token: guest.token,
      body: { inviteCode: server.inviteCode },
    });
    expect(joined.json!.members.map((m: Json) => m.id)).toEqual([owner.id, guest.id]);

    const denied = await call('POST', `/servers/${server.id}/categories`, {
      token: guest.token,
      body: { name: 'Jogos' },
    });
    expect(denied.status).toBe(403);
    const withCat = await call('POST', `/servers/${server.id}/categories`, {
      token: owner.token,
      body: { name: 'Jogos' },
    });
    const catId = withCat.json!.categories[0].id;
    const withChan = await call('POST', `/servers/${server.id}/channels`, {
      token: owner.token,
      body: { kind: 'voice', name: 'Squad', categoryId: catId },
    });
    expect(withChan.json!.voiceRooms.map((r: Json) => r.name)).toEqual(['Geral', 'Squad']);

    const token = await call('POST', `/rooms/${server.voiceRooms[0].id}/token`, {
      token: guest.token,
      body: {},
    });
    expect(token.json!.livekitUrl).toBe('ws://127.0.0.1:7880');
    const issuedAt = Math.floor(Date.now() / 1000);
    const jwt = readVoiceToken(token.json!.token);
    expect(jwt.signedWithSecret).toBe(true);
    expect(readVoiceToken(token.json!.token, 'another secret').signedWithSecret).toBe(false);
    expect(jwt.header).toMatchObject({ alg: 'HS256' });
    expect(jwt.claims).toMatchObject({
      iss: 'devkey',
      sub: guest.id,
      name: 'Visita',
      video: {
        room: server.voiceRooms[0].id,
        roomJoin: true,
        canPublish: true,
        canSubscribe: true,
        canPublishData: true,
      },
    });
    // Valid from now for ten minutes: a moderation must not be outlived by a
    // token fetched before it for hours.
    expect(Math.abs(jwt.claims.nbf - issuedAt)).toBeLessThanOrEqual(5);
    expect(jwt.claims.exp - jwt.claims.nbf).toBe(10 * 60);

    const history = await call('GET', `/channels/${server.textChannels[0].id}/messages?limit=50`, {
      token: guest.token,
    });
    expect(history.json).toEqual({ messages: [], hasMore: false });

    const kicked = await call('POST', `/servers/${server.id}/moderation`, {
      token: owner.token,
      body: { targetId: guest.id, action: 'kick' },
    });
    expect(kicked.status).toBe(204);
    expect((await call('GET', '/bootstrap', { token: guest.token })).json!.servers).toEqual([]);
    expect((await call('GET', `/servers/${server.id}/quests`, { token: guest.token })).status).toBe(404);

    const ownerLeaves = await call('POST', `/servers/${server.id}/leave`, { token: owner.token, body: {} });
    expect([ownerLeaves.status, ownerLeaves.json!.error.code]).toEqual([400, 'owner_cannot_leave']);
  });

  it('keeps a shared missions list', async () => {
    const a = await account('Missa');
    const s = (await call('POST', '/servers', { token: a.token, body: { name: 'Raid' } })).json!;
    const list = (
      await call('POST', `/servers/${s.id}/quests`, { token: a.token, body: { title: 'Derrotar o chefe' } })
    ).json!;
    const q = list.quests[0];
    const done = (await call('PATCH', `/quests/${q.id}`, { token: a.token, body: { done: true } })).json!;
    expect(done.quests[0]).toMatchObject({ done: true, doneBy: a.id });
    const cleared = (await call('DELETE', `/servers/${s.id}/quests/done`, { token: a.token })).json!;
    expect(cleared).toEqual({ quests: [] });
  });
});

describe('friends and conversations', () => {
  it('requests by name, accepts and opens one conversation per pair', async () => {
    const a = await account('Lia');
    const c = await account('Rui');
    const sent = (await call('POST', '/friends/request', { token: a.token, body: { userId: c.id } })).json!;
    expect(sent.outgoing[0].user.id).toBe(c.id);
    const accepted = (
      await call('POST', `/friends/${sent.outgoing[0].id}/accept`, { token: c.token, body: {} })
    ).json!;
    expect(accepted.friends.map((f: Json) => f.user.id)).toEqual([a.id]);
    const dm1 = (await call('POST', '/dms', { token: a.token, body: { userId: c.id } })).json!;
    const dm2 = (await call('POST', '/dms', { token: c.token, body: { userId: a.id } })).json!;
    expect(dm1.id).toBe(dm2.id);
    expect(dm1).toMatchObject({ other: { id: c.id, name: 'Rui' }, lastMessage: null, unread: 0 });
    const removed = (await call('DELETE', `/friends/${sent.outgoing[0].id}`, { token: c.token })).json!;
    expect(removed.friends).toEqual([]);
  });
});

describe('uploads', () => {
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');

  it('stores an avatar under an absolute URL served with its type', async () => {
    const a = await account('Foto');
    const r = await call('POST', '/me/avatar', { token: a.token, raw: png, type: 'image/png' });
    expect(r.status).toBe(200);
    expect(r.json!.image).toMatch(new RegExp(`^${b.url}/media/[A-Za-z0-9_-]+\\.png$`));
    const img = await fetch(r.json!.image);
    expect(img.headers.get('content-type')).toBe('image/png');
    expect(Buffer.from(await img.arrayBuffer()).equals(png)).toBe(true);
    expect((await call('GET', '/bootstrap', { token: a.token })).json!.user.image).toBe(r.json!.image);
  });

  it.each([
    ['a file that is not a picture', Buffer.from('<svg onload="alert(1)"/>'), 400],
    ['a picture over the size cap', Buffer.concat([png, Buffer.alloc(3 * 1024 * 1024)]), 413],
  ])('refuses %s', async (_label, bytes, status) => {
    const a = await account('Icone');
    const s = (await call('POST', '/servers', { token: a.token, body: { name: 'Com ícone' } })).json!;
    const r = await call('POST', `/servers/${s.id}/icon`, { token: a.token, raw: bytes, type: 'image/png' });
    expect(r.status).toBe(status);
    expect((await call('GET', '/bootstrap', { token: a.token })).json!.servers[0].image).toBeNull();
  });
});

describe('bad requests', () => {
  it.each([
    ['malformed JSON', 'POST', '/servers', '{"name":', 400, 'invalid_json'],
    ['a wrong type', 'POST', '/servers', '{"name":7}', 400, 'invalid_body'],
    ['a name of only spaces', 'POST', '/servers', '{"name":"   "}', 400, 'invalid_body'],
    ['an unknown route', 'GET', '/servers/x/y/z', undefined, 404, 'not_found'],
    ['a wrong method', 'DELETE', '/bootstrap', undefined, 405, 'method_not_allowed'],
    [
      'a body over the JSON cap',
      'POST',
      '/servers',
      JSON.stringify({ name: 'x'.repeat(100_000) }),
      413,
      'too_large',
    ],
  ])('answers %s with an ErrorBody', async (_label, method, path, body, status, code) => {
    const a = await account('Erro');
    const r = await call(method, path, { token: a.token, body });
    expect(r.status).toBe(status);
    expect(r.json!.error.code).toBe(code);
    expect(typeof r.json!.error.message).toBe('string');
    expect((await call('GET', '/bootstrap', { token: a.token })).json!.servers).toEqual([]);
  });

  it('answers a browser preflight from the desktop origin', async () => {
    const r = await fetch(`${b.url}/servers`, {
      method: 'OPTIONS',
      headers: {
        Origin: 'app://localhost',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization,content-type',
      },
    });
    expect(r.status).toBe(204);
    expect(r.headers.get('access-control-allow-origin')).toBe('app://localhost');
    expect(r.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
  });
});
