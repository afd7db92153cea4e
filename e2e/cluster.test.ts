// Two backend instances sharing one PostgreSQL database and one Redis, the way a
// community that outgrew one machine runs them: users connected to different
// instances chat, see each other's presence and voice seats and watch each
// other's streams; an instance killed outright takes its users' presence and
// seats with it within the expiry and loses no confirmed message; limits that
// hold per user hold across instances; a Redis outage ends no instance.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  createServer,
  GatewayConn,
  joinServer,
  rest,
  restJson,
  signUp,
  type Account,
  type Frame,
  type ServerRec,
} from './gateway_helpers';
import { removeDataDir, startBackend, type Backend } from './harness';
import { parts, skipWithout } from './needs';
import { freshDatabase, pgBin, psql, startPostgres, type Postgres } from './postgres';
import { redisPart, startRedis, type Redis } from './redis';

const needs = {
  ...parts.backendBuild(),
  'PostgreSQL (postgresql package)': existsSync(join(pgBin, 'postgres')),
  ...redisPart(),
};

// Shorter than the default five seconds, so the crash checks wait less; long enough
// that a busy test machine never lets a live instance's kept state lapse.
const expiryMs = 3_000;

interface Message {
  id: string;
  content: string;
}

function messages(frames: Frame[]): Message[] {
  return frames.filter((f) => f.t === 'message:new').map((f) => f.d.message as Message);
}

/** Waits until `conn` got `count` message:new frames (without taking them); answers them in arrival order. */
async function collect(conn: GatewayConn, count: number, timeoutMs = 15_000): Promise<Message[]> {
  const deadline = Date.now() + timeoutMs;
  while (messages(conn.frames).length < count) {
    if (Date.now() > deadline)
      throw new Error(`got ${messages(conn.frames).length} of ${count} messages: ${conn.types()}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  return messages(conn.frames);
}

describe.skipIf(skipWithout(needs))('two instances over one Redis and one PostgreSQL database', () => {
  let pg: Postgres;
  let redis: Redis;
  let db: string;
  const backends: Backend[] = [];
  const conns: GatewayConn[] = [];
  let a: Backend;
  let b: Backend;
  let alice: Account;
  let bruno: Account;
  let server: ServerRec;
  let channelId: string;
  let roomId: string;
  let aliceConn: GatewayConn;
  let brunoConn: GatewayConn;
  const confirmed: string[] = [];

  const instance = async (extra: string[] = []) => {
    const backend = await startBackend({
      extraArgs: [
        '--db',
        db,
        '--redis',
        redis.url,
        '--redis-expiry-ms',
        String(expiryMs),
        // Small enough to cross in one test, large enough for the set-up's requests.
        '--rest-per-user',
        '1',
        '--rest-burst-per-user',
        '40',
        '--sign-in-failures-per-address',
        '6',
        ...extra,
      ],
    });
    backends.push(backend);
    return backend;
  };
  const open = async (backend: Backend, who: Account) => {
    const signedIn = await GatewayConn.signIn(backend, who);
    conns.push(signedIn.conn);
    return signedIn;
  };

  beforeAll(async () => {
    pg = await startPostgres();
    redis = await startRedis();
    db = freshDatabase(pg.baseUrl);
    [a, b] = await Promise.all([instance(), instance()]);
    alice = await signUp(a, 'Alice');
    bruno = await signUp(b, 'Bruno');
    server = await createServer(a, alice, 'Aliança');
    await joinServer(b, bruno, server.inviteCode);
    channelId = server.textChannels[0].id;
    roomId = server.voiceRooms[0].id;
  }, 60_000);

  afterAll(async () => {
    for (const c of conns) c.close();
    for (const backend of backends) {
      await backend.stop().catch((e: unknown) => {
        throw e;
      });
      removeDataDir(backend);
    }
    await redis?.remove();
    await pg?.stop();
  });

  it('shows each user to the other across instances, with presence, seats and stream viewers', async () => {
    ({ conn: aliceConn } = await open(a, alice));
    const { conn, ready } = await open(b, bruno);
    brunoConn = conn;
    // Bruno's instance learnt Alice's presence from hers before he signed in.
    expect((ready.presence as Record<string, string>)[alice.id]).toBe('online');
    await aliceConn.next('presence:update', (d) => d.userId === bruno.id && d.status === 'online');

    aliceConn.send('voice:join', { roomId });
    await brunoConn.next('voice:state', (d) => d.userId === alice.id && d.roomId === roomId);
    aliceConn.send('voice:state', { muted: false, deafened: false, sharing: true });
    await brunoConn.next('voice:state', (d) => d.userId === alice.id && d.sharing === true);
    brunoConn.send('voice:join', { roomId });
    await aliceConn.next('voice:state', (d) => d.userId === bruno.id && d.roomId === roomId);
    brunoConn.send('stream:watch', { sharerId: alice.id, watching: true });
    expect((await aliceConn.next('stream:viewer')).d).toEqual({
      viewerId: bruno.id,
      viewerName: 'Bruno',
      sharerId: alice.id,
      watching: true,
    });

    // A status change made on one instance shows on the other.
    aliceConn.send('presence:set', { status: 'dnd' });
    await brunoConn.next('presence:update', (d) => d.userId === alice.id && d.status === 'dnd');
    aliceConn.send('presence:set', { status: 'online' });
    await brunoConn.next('presence:update', (d) => d.userId === alice.id && d.status === 'online');

    // A REST change on one instance reaches the members connected to the other.
    await restJson(a, alice.token, 'PATCH', `/servers/${server.id}`, { name: 'Aliança 2' });
    const updated = await brunoConn.next('server:updated');
    expect((updated.d.server as { name: string }).name).toBe('Aliança 2');
  });

  it('keeps a conversation and its unread count right on every instance its people are connected to', async () => {
    const dm = await restJson<{ id: string }>(a, alice.token, 'POST', '/dms', { userId: bruno.id });
    const { conn: brunoOnA } = await open(a, bruno);
    aliceConn.send('message:send', { channelId: dm.id, content: 'oi, Bruno', nonce: 'dm-1' });
    expect((await brunoConn.next('message:new')).d.message).toMatchObject({ content: 'oi, Bruno' });
    for (const c of [brunoConn, brunoOnA])
      expect(
        (await c.next('dm:channel', (d) => (d.channel as { unread: number }).unread === 1)).d.channel,
      ).toMatchObject({ id: dm.id, other: { id: alice.id } });
    // Read on B: his connection on A learns it too.
    brunoConn.send('channel:read', { channelId: dm.id });
    await brunoOnA.next('dm:channel', (d) => (d.channel as { unread: number }).unread === 0);

    // He leaves A but is still connected to B: nobody sees him go offline.
    brunoOnA.close();
    await brunoOnA.closed();
    await new Promise((r) => setTimeout(r, expiryMs / 2));
    await aliceConn.sync();
    expect(
      aliceConn.take('presence:update').filter((f) => f.d.userId === bruno.id && f.d.status === 'offline'),
    ).toEqual([]);
  });

  it('delivers messages written at once through both instances to every member once, in the stored order', async () => {
    aliceConn.take('message:new');
    brunoConn.take('message:new');
    const sent = 9; // with the conversation's message, within one connection's burst of ten
    for (let i = 0; i < sent; i++) {
      aliceConn.send('message:send', { channelId, content: `A${i}`, nonce: `a${i}` });
      brunoConn.send('message:send', { channelId, content: `B${i}`, nonce: `b${i}` });
    }
    const [atA, atB] = await Promise.all([collect(aliceConn, 2 * sent), collect(brunoConn, 2 * sent)]);
    await new Promise((r) => setTimeout(r, 300)); // nothing more arrives: each one once
    const ids = (list: Message[]) => list.map((m) => m.id);
    expect(messages(aliceConn.frames)).toHaveLength(2 * sent);
    expect(messages(brunoConn.frames)).toHaveLength(2 * sent);
    expect(new Set(ids(atA)).size).toBe(2 * sent);
    // Both instances delivered the channel in one order, the one its history keeps.
    expect(ids(atB)).toEqual(ids(atA));
    const page = await restJson<{ messages: Message[] }>(
      b,
      bruno.token,
      'GET',
      `/channels/${channelId}/messages?limit=50`,
    );
    expect(ids(page.messages)).toEqual(ids(atA));
    // Each author's own messages kept the order they were sent in.
    for (const who of ['A', 'B']) {
      const own = atA.map((m) => m.content).filter((c) => c.startsWith(who));
      expect(own).toEqual(Array.from({ length: sent }, (_, i) => `${who}${i}`));
    }
    confirmed.push(...ids(atA));
    aliceConn.take('message:new');
    brunoConn.take('message:new');
  });

  it('makes writers of one channel take turns, so it is delivered in the order it is stored', async () => {
    // Another instance's writer holds the channel's turn with its message stored but
    // not yet committed; a message posted meanwhile waits for it instead of
    // overtaking it (confirmed first, stored second).
    const held = spawn(join(pgBin, 'psql'), [
      '-X',
      '-q',
      '-v',
      'ON_ERROR_STOP=1',
      '-d',
      db,
      '-c',
      `BEGIN;
       SELECT pg_advisory_xact_lock(hashtextextended('velicor:channel:${channelId}', 0));
       INSERT INTO messages (id, channel_id, author_id, author_name, author_image, content, created_at)
         VALUES ('outra-instancia', '${channelId}', '${bruno.id}', 'Bruno', NULL, 'da outra', 0);
       SELECT pg_sleep(1);
       COMMIT;`,
    ]);
    const committed = new Promise<void>((res, rej) =>
      held.once('exit', (code) => (code === 0 ? res() : rej(new Error(`psql ${code}`)))),
    );
    // Until the other writer holds the turn (its transaction has begun).
    for (let i = 0; psql(db, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'") === '0'; i++) {
      if (i > 100) throw new Error('the other writer never took its turn');
      await new Promise((r) => setTimeout(r, 20));
    }
    const sentAt = Date.now();
    aliceConn.send('message:send', { channelId, content: 'depois', nonce: 'turn' });
    const mine = await aliceConn.next('message:new', (d) => d.nonce === 'turn');
    // It waited for the other writer's commit, a second away when it was sent.
    expect(Date.now() - sentAt).toBeGreaterThanOrEqual(500);
    await committed;
    const page = await restJson<{ messages: Message[] }>(
      a,
      alice.token,
      'GET',
      `/channels/${channelId}/messages?limit=3`,
    );
    expect(page.messages.slice(-2).map((m) => m.id)).toEqual([
      'outra-instancia',
      (mine.d.message as Message).id,
    ]);
    confirmed.push('outra-instancia', (mine.d.message as Message).id);
  });

  it('gives lists written through both instances at once unique places with no gaps', async () => {
    const made = await Promise.all(
      Array.from({ length: 8 }, (_, i) =>
        restJson<{ categories: { name: string; position: number }[] }>(
          i % 2 ? a : b,
          alice.token,
          'POST',
          `/servers/${server.id}/categories`,
          { name: `Sala ${i}` },
        ),
      ),
    );
    // The record answered last (by either instance) holds all eight, each with its own place.
    const boot = await restJson<{ servers: { id: string; categories: { position: number }[] }[] }>(
      b,
      bruno.token,
      'GET',
      '/bootstrap',
    );
    expect(made).toHaveLength(8);
    const places = boot.servers.find((s) => s.id === server.id)!.categories.map((c) => c.position);
    expect([...places].sort((x, y) => x - y)).toEqual(Array.from({ length: places.length }, (_, i) => i));
    expect(places.length).toBeGreaterThanOrEqual(8);
  });

  it('takes a killed instance’s users and seats away within the expiry and shows them again where they reconnect', async () => {
    // A last message confirmed by A just before it dies.
    aliceConn.send('message:send', { channelId, content: 'antes do fim', nonce: 'last' });
    const last = await aliceConn.next('message:new', (d) => d.nonce === 'last');
    confirmed.push((last.d.message as Message).id);

    // Nobody tells B: it notices A's silence once the expiry has passed.
    await a.stop('SIGKILL');
    await brunoConn.next('presence:update', (d) => d.userId === alice.id && d.status === 'offline', 10_000);
    await brunoConn.next('voice:state', (d) => d.userId === alice.id && d.roomId === null, 10_000);

    // Her client reconnects to the instance still running and takes her seat again.
    const again = await open(b, alice);
    aliceConn = again.conn;
    await brunoConn.next('presence:update', (d) => d.userId === alice.id && d.status === 'online');
    expect(again.ready.voiceStates).toContainEqual(expect.objectContaining({ userId: bruno.id, roomId }));
    aliceConn.send('voice:join', { roomId });
    await brunoConn.next('voice:state', (d) => d.userId === alice.id && d.roomId === roomId);

    // Every message confirmed before the crash is in the history.
    const page = await restJson<{ messages: Message[] }>(
      b,
      alice.token,
      'GET',
      `/channels/${channelId}/messages?limit=100`,
    );
    const stored = new Set(page.messages.map((m) => m.id));
    for (const id of confirmed) expect(stored.has(id)).toBe(true);

    // A new instance learns the presence and seats kept in Redis when it starts.
    const c = await instance();
    a = c; // the later checks use it in the dead one's place
    const carla = await signUp(c, 'Carla');
    await joinServer(c, carla, server.inviteCode);
    const { ready } = await open(c, carla);
    expect((ready.presence as Record<string, string>)[alice.id]).toBe('online');
    expect(ready.voiceStates).toContainEqual(expect.objectContaining({ userId: alice.id, roomId }));
  });

  it('holds the per-user request budget and the per-address sign-in limit across instances', async () => {
    const dora = await signUp(b, 'Dora');
    let ok = 0;
    let limited = 0;
    const started = Date.now();
    for (let i = 0; i < 60; i++) {
      const r = await rest(i % 2 ? a : b, dora.token, 'GET', '/bootstrap');
      if (r.status === 200) ok++;
      else if (r.status === 429) limited++;
      await r.body?.cancel();
    }
    const seconds = (Date.now() - started) / 1000;
    // One budget of 40 (less the sign-up's own request), refilled by one a second:
    // two budgets of 40, one per instance, would have let all 60 through.
    expect(limited).toBeGreaterThan(0);
    expect(ok).toBeLessThanOrEqual(40 + Math.ceil(seconds) + 1);

    // Six failed sign-ins from this address in all, whichever instance answers.
    const statuses: number[] = [];
    for (let i = 0; i < 8; i++) {
      const r = await rest(i % 2 ? a : b, null, 'POST', '/api/auth/sign-in/email', {
        email: `ninguem-${i}@exemplo.com`,
        password: 'senha-errada-123',
      });
      statuses.push(r.status);
      await r.body?.cancel();
    }
    expect(statuses.slice(0, 6)).toEqual([401, 401, 401, 401, 401, 401]);
    expect(statuses.slice(6)).toEqual([429, 429]);
  });

  it('keeps both instances serving through a Redis outage and joins them up again after it', async () => {
    await redis.stop();
    // Each instance still answers requests and delivers its own users' messages.
    for (const backend of [a, b]) {
      const r = await rest(backend, bruno.token, 'GET', '/bootstrap');
      expect(r.status).toBe(200);
      await r.body?.cancel();
    }
    brunoConn.send('message:send', { channelId, content: 'sem redis', nonce: 'outage' });
    await brunoConn.next('message:new', (d) => d.nonce === 'outage');

    await redis.start();
    // Within a few beats the instances hear each other again: a message written on
    // one reaches a member connected to the other.
    const carlaConn = conns[conns.length - 1];
    let delivered = false;
    for (let i = 0; i < 20 && !delivered; i++) {
      brunoConn.send('message:send', { channelId, content: `de volta ${i}`, nonce: `back${i}` });
      delivered = await carlaConn
        .next('message:new', (d) => (d.message as Message).content === `de volta ${i}`, 1_000)
        .then(() => true)
        .catch(() => false);
    }
    expect(delivered).toBe(true);
  });
});
