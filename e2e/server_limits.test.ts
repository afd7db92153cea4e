// Each limit of the backend at the socket level, set small through its setting:
// the request or connection past it gets a clear ErrorBody or close code, and
// those within it are served as before.
import { connect, type Socket } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { removeDataDir, startBackend, type Backend } from './harness';
import { GatewayConn, rest, signUp } from './gateway_helpers';

let backends: Backend[] = [];
afterEach(async () => {
  for (const b of backends) {
    await b.stop();
    removeDataDir(b);
  }
  backends = [];
});

async function backendWith(...args: string[]): Promise<Backend> {
  const b = await startBackend({ extraArgs: args });
  backends.push(b);
  return b;
}

/** A raw TCP connection and everything the server sends on it until it closes. */
function rawConnection(b: Backend): Promise<{ socket: Socket; received: Promise<string> }> {
  return new Promise((resolve, reject) => {
    const socket = connect(b.port, '127.0.0.1');
    let text = '';
    socket.on('data', (chunk) => (text += chunk.toString()));
    const received = new Promise<string>((res) => socket.once('close', () => res(text)));
    socket.once('connect', () => resolve({ socket, received }));
    socket.once('error', reject);
  });
}

async function errorCode(r: Response): Promise<string> {
  return ((await r.json()) as { error: { code: string } }).error.code;
}

describe('connection limits', () => {
  it.each([
    ['in total', '--max-connections'],
    ['per address', '--max-connections-per-address'],
  ])(
    'refuses connections past the limit %s with 503 and admits again once one closes',
    async (_label, flag) => {
      const b = await backendWith(flag, '3');
      const held = await Promise.all([rawConnection(b), rawConnection(b), rawConnection(b)]);
      const extra = await rawConnection(b);
      const answer = await extra.received;
      expect(answer).toMatch(/^HTTP\/1\.1 503/);
      expect(answer).toContain('"too_many_connections"');
      held[0].socket.destroy();
      await held[0].received;
      // The freed place is taken by the next caller.
      await expect.poll(async () => (await fetch(`${b.url}/healthz`)).status).toBe(200);
      for (const h of held) h.socket.destroy();
    },
  );

  it('closes gateway sockets past the cap of those not signed in with 1013', async () => {
    const b = await backendWith('--max-unauthenticated-sockets', '2');
    const waiting = await Promise.all([GatewayConn.open(b), GatewayConn.open(b)]);
    const third = await GatewayConn.open(b);
    expect(await third.closed(5000)).toBe(1013);
    for (const w of waiting) expect(w.closeCode).toBeNull();
    for (const w of waiting) w.close();
  });

  it('caps the gateway connections of one user with an error and 1013', async () => {
    const b = await backendWith('--max-gateway-per-user', '2');
    const ana = await signUp(b, 'Ana');
    const first = await GatewayConn.signIn(b, ana);
    const second = await GatewayConn.signIn(b, ana);
    const third = await GatewayConn.open(b);
    third.send('hello', { token: ana.token });
    expect((await third.next('error')).d.code).toBe('too_many_connections');
    expect(await third.closed(5000)).toBe(1013);
    await first.conn.sync();
    await second.conn.sync();
    first.conn.close();
    second.conn.close();
  });
});

describe('request limits', () => {
  it('limits sign-ups per address', async () => {
    const b = await backendWith('--sign-ups-per-address', '2');
    await signUp(b, 'Um');
    await signUp(b, 'Dois');
    const r = await rest(b, null, 'POST', '/api/auth/sign-up/email', {
      name: 'Tres',
      email: 'tres@exemplo.com',
      password: 'senha-forte-123',
    });
    expect(r.status).toBe(429);
    expect(await errorCode(r)).toBe('too_many_attempts');
  });

  it('gives each user a request budget, answered with 429 and Retry-After', async () => {
    const b = await backendWith('--rest-per-user', '1', '--rest-burst-per-user', '5');
    const [ana, bia] = [await signUp(b, 'Ana'), await signUp(b, 'Bia')];
    const statuses: number[] = [];
    for (let i = 0; i < 8; i++) statuses.push((await rest(b, ana.token, 'GET', '/bootstrap')).status);
    expect(statuses.filter((s) => s === 200).length).toBeLessThanOrEqual(6);
    const refused = await rest(b, ana.token, 'GET', '/bootstrap');
    expect(refused.status).toBe(429);
    expect(refused.headers.get('retry-after')).toBe('1');
    expect(await errorCode(refused)).toBe('rate_limited');
    expect((await rest(b, bia.token, 'GET', '/bootstrap')).status).toBe(200); // others keep theirs
  });

  it('gives each address a request budget before any handler runs', async () => {
    const b = await backendWith('--rest-per-address', '1', '--rest-burst-per-address', '4');
    const statuses: number[] = [];
    for (let i = 0; i < 7; i++) statuses.push((await rest(b, null, 'GET', '/bootstrap')).status);
    expect(statuses.slice(0, 4)).toEqual([401, 401, 401, 401]);
    expect(statuses.at(-1)).toBe(429);
    expect((await fetch(`${b.url}/healthz`)).status).toBe(200); // health is not an API request
  });

  it('caps bodies per route: small JSON everywhere, pictures only on upload routes', async () => {
    const b = await backendWith('--max-json-body', '1024');
    const ana = await signUp(b, 'Ana');
    const big = await rest(b, ana.token, 'POST', '/servers', { name: 'x'.repeat(4096) });
    expect(big.status).toBe(413);
    expect(await errorCode(big)).toBe('too_large');
    const upload = await fetch(`${b.url}/me/avatar`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${ana.token}`, 'Content-Type': 'image/png' },
      body: new Uint8Array(100_000),
    });
    expect(upload.status).toBe(400); // read in full, then refused as not a picture
    expect(await errorCode(upload)).toBe('invalid_image');
  });

  it('counts sign-in guesses before hashing, so guesses sent at once stop at the limit', async () => {
    const b = await backendWith('--sign-in-failures-per-address', '3');
    const guesses = await Promise.all(
      Array.from({ length: 8 }, (_, i) =>
        rest(b, null, 'POST', '/api/auth/sign-in/email', {
          email: `ninguem${i}@exemplo.com`,
          password: 'chute-errado',
        }),
      ),
    );
    const statuses = guesses.map((r) => r.status).sort();
    expect(statuses).toEqual([401, 401, 401, 429, 429, 429, 429, 429]);
  });
});
