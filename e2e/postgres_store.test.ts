// The REST contract, the gateway and the client spine once more, with every
// backend on PostgreSQL: the same files, unchanged, each backend given its own
// database in one throw-away cluster (e2e/postgres.ts) instead of a SQLite file.
// Then what only PostgreSQL has: instances sharing one database, migrations
// taking turns, and connections the server drops.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { createServer, GatewayConn, joinServer, rest, restJson, signUp } from './gateway_helpers';
import { buildDir, removeDataDir, startBackend, type Backend } from './harness';
import { skipWithout } from './needs';
import { freshDatabase, pgBin, postgresEnv, psql, startPostgres } from './postgres';

if (!skipWithout({ 'PostgreSQL (postgresql package)': existsSync(join(pgBin, 'postgres')) })) {
  const pg = await startPostgres();
  process.env[postgresEnv] = pg.baseUrl;
  // Registered first, so it runs last: after every suite below stopped its backends.
  afterAll(async () => {
    delete process.env[postgresEnv];
    await pg.stop();
  });
  await import('./rest_api.test');
  await import('./gateway_flows.test');
  await import('./gateway_restart.test');
  await import('../net/api.contract.test');

  describe('on one PostgreSQL database', () => {
    const started: Backend[] = [];
    afterAll(async () => {
      for (const b of started) {
        await b.stop();
        removeDataDir(b);
      }
    });

    it('lets two instances start together on an empty database, migrate once and share their records', async () => {
      const db = freshDatabase(pg.baseUrl);
      const [a, b] = await Promise.all([
        startBackend({ extraArgs: ['--db', db] }),
        startBackend({ extraArgs: ['--db', db] }),
      ]);
      started.push(a, b);
      expect(psql(db, 'SELECT version FROM velicor_schema')).toBe('1');

      const alice = await signUp(a, 'Alice');
      const bruno = await signUp(b, 'Bruno');
      const server = await createServer(a, alice, 'Aliança');
      await joinServer(b, bruno, server.inviteCode);
      // A message written through one instance is in the history the other serves.
      const { conn } = await GatewayConn.signIn(a, alice);
      const channelId = server.textChannels[0].id;
      conn.send('message:send', { channelId, content: 'olá de A', nonce: 'n1' });
      await conn.next('message:new');
      conn.close();
      const page = await restJson<{ messages: { content: string }[] }>(
        b,
        bruno.token,
        'GET',
        `/channels/${channelId}/messages?limit=50`,
      );
      expect(page.messages.map((m) => m.content)).toEqual(['olá de A']);

      // The same address signs up once, whichever instance is asked.
      const email = `dup-${process.pid}@exemplo.com`;
      const body = { name: 'Duda', email, password: 'senha-forte-123' };
      const first = await rest(a, null, 'POST', '/api/auth/sign-up/email', body);
      const second = await rest(b, null, 'POST', '/api/auth/sign-up/email', body);
      expect(first.status).toBe(200);
      expect(second.status).toBeGreaterThanOrEqual(400);
      expect(((await second.json()) as { error: { code: string } }).error.code).toBe('USER_ALREADY_EXISTS');
    });

    it('refuses a database whose schema is newer than the program', () => {
      const db = freshDatabase(pg.baseUrl);
      const bin = join(buildDir(), 'server', 'velicor-server');
      const run = () =>
        spawnSync(bin, ['--listen', '127.0.0.1:0', '--db', db, 'user', 'add', 'x@exemplo.com'], {
          encoding: 'utf8',
          timeout: 20_000,
          input: '',
          env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
        });
      run(); // creates the tables
      psql(db, 'UPDATE velicor_schema SET version = 99');
      const older = run();
      expect(older.status).toBe(1);
      expect(older.stderr).toContain('newer than this program knows');
      expect(psql(db, 'SELECT version FROM velicor_schema')).toBe('99');
    });

    it('keeps answering after the database server drops its connections', async () => {
      const db = freshDatabase(pg.baseUrl);
      const b = await startBackend({ extraArgs: ['--db', db] });
      started.push(b);
      const alice = await signUp(b, 'Alice');
      const name = new URL(db).pathname.slice(1);
      const dropped = psql(
        pg.baseUrl + '/postgres',
        `SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '${name}'`,
      );
      expect(Number(dropped)).toBeGreaterThanOrEqual(1);
      // Each connection reopens on its next statement: the reads of the request
      // thread and the gateway's hello both go through.
      const boot = await restJson<{ user: { id: string } }>(b, alice.token, 'GET', '/bootstrap');
      expect(boot.user.id).toBe(alice.id);
      const { conn } = await GatewayConn.signIn(b, alice);
      conn.close();
    });
  });
}
