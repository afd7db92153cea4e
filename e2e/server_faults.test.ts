// The backend against faults a self-hosted server meets: another process holding
// the database's write lock mid-chat, a revoked session's open socket, SIGTERM, a
// database from a newer version, and an online backup. Each time the one affected
// action fails with a clear answer and everything else keeps working.
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, startBackend, stopBackend, type Backend } from './harness';
import {
  createServer,
  GatewayConn,
  joinServer,
  rest,
  restJson,
  signUp,
  type Account,
  type ServerRec,
} from './gateway_helpers';

let b: Backend;
let alice: Account, bob: Account;
let server: ServerRec;
const dbPath = () => join(b.dataDir, 'velicor.db');

beforeAll(async () => {
  b = await startBackend();
  [alice, bob] = await Promise.all([signUp(b, 'Alice'), signUp(b, 'Bruno')]);
  server = await createServer(b, alice, 'Oficina');
  await joinServer(b, bob, server.inviteCode);
});

afterAll(() => stopBackend(b));

/** Another process takes the write lock for `seconds`; resolves once it holds it. */
function holdWriteLock(path: string, seconds: number): Promise<{ done: Promise<void> }> {
  return new Promise((resolve, reject) => {
    const child = spawn('sqlite3', [path], { stdio: ['pipe', 'pipe', 'pipe'] });
    const done = new Promise<void>((res) => child.once('exit', () => res()));
    child.stdout.on('data', (chunk: Buffer) => {
      if (chunk.toString().includes('locked')) resolve({ done });
    });
    child.once('error', reject);
    child.stdin.end(
      [
        'BEGIN IMMEDIATE;',
        "INSERT INTO users (id, name, email, password_hash, created_at) VALUES ('lock', 'x', 'lock@x', 'x', 0);",
        // A child process writes straight to the pipe; the shell's own output would wait in its buffer.
        '.shell echo locked',
        `.shell sleep ${seconds}`,
        'ROLLBACK;',
        '',
      ].join('\n'),
    );
  });
}

describe('storage faults', () => {
  it('keeps serving while another process locks the database for 6 s during a chat', async () => {
    const a = await GatewayConn.signIn(b, alice);
    const o = await GatewayConn.signIn(b, bob);
    const channelId = server.textChannels[0].id;

    const lock = await holdWriteLock(dbPath(), 6);
    a.conn.send('message:send', { channelId, content: 'durante o bloqueio', nonce: 'n-locked' });
    // While that write waits for the lock, the network thread answers everyone else.
    await o.conn.sync();
    expect(a.conn.frames.some((f) => f.d.nonce === 'n-locked')).toBe(false);
    expect((await fetch(`${b.url}/healthz`)).status).toBe(200);
    const boot = await rest(b, bob.token, 'GET', '/bootstrap');
    expect(boot.status).toBe(200);

    // The write gives up with an error for that message alone; the socket stays.
    const refused = await a.conn.next('error', (d) => d.nonce === 'n-locked', 10_000);
    expect(refused.d.code).toBe('storage_unavailable');
    expect(a.conn.closeCode).toBeNull();
    const restWrite = await rest(b, alice.token, 'POST', '/servers', { name: 'Durante' });
    if (restWrite.status !== 200) {
      expect(restWrite.status).toBe(503);
      expect(((await restWrite.json()) as { error: { code: string } }).error.code).toBe(
        'storage_unavailable',
      );
    }
    await lock.done;

    a.conn.send('message:send', { channelId, content: 'depois do bloqueio', nonce: 'n-after' });
    await a.conn.next('message:new', (d) => d.nonce === 'n-after');
    const seen = await o.conn.next('message:new');
    expect((seen.d.message as { content: string }).content).toBe('depois do bloqueio');
    const history = await restJson<{ messages: { content: string }[] }>(
      b,
      bob.token,
      'GET',
      `/channels/${channelId}/messages`,
    );
    expect(history.messages.map((m) => m.content)).toEqual(['depois do bloqueio']);
    a.conn.close();
    o.conn.close();
  }, 30_000);
});

describe('sessions', () => {
  it('closes a signed-out session socket at once and keeps the other sessions', async () => {
    const second = await rest(b, null, 'POST', '/api/auth/sign-in/email', {
      email: (await restJson<{ user: { email: string } }>(b, alice.token, 'GET', '/api/auth/get-session'))
        .user.email,
      password: 'senha-forte-123',
    });
    const token2 = second.headers.get('set-auth-token');
    expect(token2).toBeTruthy();
    const kept = await GatewayConn.signIn(b, alice);
    const revoked = await GatewayConn.signIn(b, { ...alice, token: token2! });

    expect((await rest(b, token2, 'POST', '/api/auth/sign-out')).status).toBe(200);
    const code = await revoked.conn.closed(1000);
    expect(code).toBe(1008);
    expect((await revoked.conn.next('error')).d.code).toBe('unauthorized');
    await kept.conn.sync();
    expect(kept.conn.closeCode).toBeNull();
    kept.conn.close();
  });
});

describe('operations', () => {
  it('takes an online backup that opens as a complete database', () => {
    const copy = join(b.dataDir, 'copia.db');
    const run = spawnSync(join(buildDir(), 'server', 'velicor-server'), ['--db', dbPath(), 'backup', copy], {
      encoding: 'utf8',
      env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
    });
    expect(run.status, run.stderr).toBe(0);
    const users = spawnSync('sqlite3', [copy, 'SELECT count(*) FROM users;'], { encoding: 'utf8' });
    expect(Number(users.stdout.trim())).toBeGreaterThanOrEqual(2);
  });

  it('reports health and Prometheus metrics', async () => {
    const metrics = await (await fetch(`${b.url}/metrics`)).text();
    for (const name of [
      'velicor_gateway_connections',
      'velicor_gateway_deliveries_total',
      'velicor_storage_failures_total',
      'velicor_http_request_duration_seconds_bucket',
    ])
      expect(metrics).toContain(name);
    expect(metrics).toMatch(/velicor_storage_failures_total [1-9]/); // the locked write above
  });

  it('answers unknown API paths with an ErrorBody and only navigations with the page', async () => {
    const api = await rest(b, alice.token, 'GET', '/me/nada');
    expect(api.status).toBe(404);
    expect(((await api.json()) as { error: { code: string } }).error.code).toBe('not_found');
    const page = await fetch(`${b.url}/amigos`, { headers: { Accept: 'text/html' } });
    expect(page.status).toBe(200);
    expect(page.headers.get('content-security-policy')).toContain("frame-ancestors 'none'");
    expect(page.headers.get('x-content-type-options')).toBe('nosniff');
  });

  it('closes gateway sockets with "going away" on SIGTERM and refuses a newer schema', async () => {
    const a = await GatewayConn.signIn(b, alice);
    const closed = a.conn.closed(10_000);
    await b.stop('SIGTERM');
    expect(await closed).toBe(1001);

    const setVersion = (v: number) => spawnSync('sqlite3', [dbPath(), `PRAGMA user_version = ${v};`]);
    setVersion(99);
    const older = spawnSync(
      join(buildDir(), 'server', 'velicor-server'),
      ['--listen', '127.0.0.1:0', '--db', dbPath(), '--media-dir', join(b.dataDir, 'media')],
      { encoding: 'utf8', timeout: 20_000, env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } },
    );
    expect(older.status).toBe(1);
    expect(older.stderr).toContain('newer than this program knows');
    setVersion(1);
    await b.restart();
    expect((await fetch(`${b.url}/healthz`)).status).toBe(200);
  });
});
