// A small cluster as a host runs it, from the files in deploy/: two backend
// instances on one PostgreSQL database and one Redis, Caddy in front of them
// (deploy/Caddyfile.cluster, on a loopback port), and two LiveKit nodes on
// the same Redis (deploy/livekit-cluster.yaml; the second on 127.0.0.2 as a
// second machine). Everyone reaches the one address Caddy serves: Ana and Bia
// in Chromium, Duda as a gateway client that reconnects through the
// balancer; Caio talks to one instance directly and never comes back once it
// is gone. The instance carrying Duda is then killed with SIGKILL.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  startBalancer,
  startLiveKitCluster,
  type Balancer,
  type LiveKitCluster,
  type LiveKitNode,
} from './balancer';
import { listParticipants } from './livekit_admin';
import {
  createServer,
  GatewayConn,
  joinServer,
  restJson,
  signUp,
  type Account,
  type Frame,
  type ServerRec,
} from './gateway_helpers';
import { freePort, removeDataDir, startBackend, type Backend } from './harness';
import { onPath, parts, skipWithout } from './needs';
import { freshDatabase, pgBin, startPostgres, type Postgres } from './postgres';
import { redisPart, startRedis, type Redis } from './redis';
import { shot } from './ui_helpers';
import { buildWeb, openApp, receivedVideoFrames, tileOf } from './voice_helpers';

/** Open gateway sockets of one instance, read from its own /metrics. */
async function gatewaySockets(b: Backend): Promise<number> {
  const text = await (await fetch(`${b.url}/metrics`)).text();
  return Number(/^velicor_gateway_connections (\d+)/m.exec(text)?.[1] ?? NaN);
}

/** Established TCP connections to `host:port` (an IPv4 address) on this machine, from /proc/net/tcp. */
function connectionsTo(hostPort: string): number {
  const [host, port] = hostPort.split(':') as [string, string];
  const hex = (n: number, width: number) => n.toString(16).toUpperCase().padStart(width, '0');
  // The kernel prints the address as the 32-bit number in host (little-endian) order.
  const address = host
    .split('.')
    .map((b) => hex(Number(b), 2))
    .reverse()
    .join('');
  const remote = `${address}:${hex(Number(port), 4)}`;
  return readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .filter((line) => {
      const f = line.trim().split(/\s+/);
      return f[2] === remote && f[3] === '01';
    }).length;
}

/** Who is in `room` according to one LiveKit node, asked directly. */
async function roomIdentities(node: LiveKitNode, lk: LiveKitCluster, room: string): Promise<string[]> {
  const people = await listParticipants({ url: node.url, key: lk.key, secret: lk.secret }, room);
  return people.map((p) => p.identity).sort();
}

/**
 * A chat client with the reconnect logic of a real one: every message carries
 * a nonce and counts as confirmed once its own echo comes back; when the
 * socket drops it signs in again through the balancer after a short pause.
 */
class Chatter {
  conn!: GatewayConn;
  readonly confirmed: string[] = [];
  readonly sent: string[] = [];
  reconnects = 0;
  private seq = 0;
  private stopped = false;

  constructor(
    private readonly front: Backend,
    private readonly account: Account,
    private readonly channelId: string,
  ) {}

  /** Signs in through `via` (the balancer unless told otherwise). */
  async connect(via: Backend = this.front): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      try {
        const { conn } = await GatewayConn.signIn(via, this.account);
        this.conn = conn;
        conn.ws.on('message', (data) => this.onFrame(JSON.parse(data.toString()) as Frame));
        conn.ws.once('close', () => {
          if (!this.stopped) void this.reconnect();
        });
        return;
      } catch (err) {
        if (attempt >= 40) throw err;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  }

  private async reconnect() {
    this.reconnects++;
    await new Promise((r) => setTimeout(r, 200));
    await this.connect();
  }

  private onFrame(f: Frame) {
    const nonce = f.d?.nonce;
    if (f.t === 'message:new' && typeof nonce === 'string' && nonce.startsWith('duda-'))
      this.confirmed.push((f.d.message as { content: string }).content);
  }

  /** Sends the next message when connected; the echo with its nonce confirms it. */
  sendNext(): void {
    if (this.conn.ws.readyState !== this.conn.ws.OPEN) return;
    const n = ++this.seq;
    const content = `recado ${n}`;
    this.sent.push(content);
    this.conn.send('message:send', { channelId: this.channelId, content, nonce: `duda-${n}` });
  }

  stop() {
    this.stopped = true;
    this.conn.close();
  }
}

const memberRow = (page: Page, name: string) =>
  page.getByRole('complementary', { name: 'Membros' }).locator('.member-row', { hasText: name });
const occupant = (page: Page, name: string) => page.locator('.sb-occupant', { hasText: name });

describe.skipIf(
  skipWithout({
    ...parts.backendBuild(),
    ...parts.liveKit(),
    ...parts.chromium(),
    caddy: onPath('caddy'),
    ...redisPart(),
    'PostgreSQL (postgresql package)': existsSync(join(pgBin, 'postgres')),
  }),
)('two instances behind the balancer, on one database, one Redis and two LiveKit nodes', () => {
  let work: string;
  let pg: Postgres | undefined;
  let redis: Redis | undefined;
  let lk: LiveKitCluster | undefined;
  let balancer: Balancer | undefined;
  const instances: Backend[] = [];
  const browsers: Browser[] = [];
  let front: Backend;
  let ana: Account, bia: Account, caio: Account, duda: Account;
  let server: ServerRec & { voiceRooms: { id: string; name: string }[] };
  let pA: Page, pB: Page;
  let doomed: Backend, survivor: Backend;
  let caioConn: GatewayConn | undefined;
  let chatter: Chatter | undefined;

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'velicor-cluster-'));
    const webRoot = join(work, 'web');
    buildWeb(webRoot);
    pg = await startPostgres();
    redis = await startRedis();
    lk = await startLiveKitCluster(`127.0.0.1:${redis.port}`, 2);
    const port = await freePort();
    const origin = `http://127.0.0.1:${port}`;
    // What every instance shares: the records, the bus, the pictures folder
    // (one disk here; a shared mount on separate machines) and the one origin.
    const shared = [
      '--db',
      freshDatabase(pg.baseUrl),
      '--redis',
      redis.url,
      '--media-dir',
      join(work, 'media'),
      '--trusted-proxy',
      '127.0.0.1',
      '--public-url',
      origin,
      '--livekit-api-url',
      `${origin}/livekit`,
    ];
    const livekit = {
      url: `ws://127.0.0.1:${port}/livekit`,
      key: lk.key,
      secret: lk.secret,
      stop: async () => {},
    };
    for (let i = 0; i < 2; i++) instances.push(await startBackend({ livekit, webRoot, extraArgs: shared }));
    balancer = await startBalancer(
      instances.map((b) => `127.0.0.1:${b.port}`),
      lk.nodes.map((n) => n.upstream),
      port,
    );
    front = {
      ...instances[0]!,
      url: origin,
      wsUrl: `ws://127.0.0.1:${port}/gateway`,
      port,
      stop: () => Promise.reject(new Error('the balancer is not a backend')),
      restart: () => Promise.reject(new Error('the balancer is not a backend')),
    };
    ana = await signUp(front, 'Ana');
    bia = await signUp(front, 'Bia');
    caio = await signUp(front, 'Caio');
    duda = await signUp(front, 'Duda');
    server = (await createServer(front, ana, 'Turma')) as typeof server;
    for (const a of [bia, caio, duda]) await joinServer(front, a, server.inviteCode);
  }, 240_000);

  afterAll(async () => {
    chatter?.stop();
    caioConn?.close();
    for (const b of browsers) await b.close().catch(() => undefined);
    await balancer?.stop();
    // The killed one is already gone; stop() answers at once for it.
    const ends = await Promise.allSettled(instances.map((b) => b.stop()));
    for (const b of instances) removeDataDir(b);
    await lk?.stop();
    await redis?.remove();
    await pg?.stop();
    rmSync(work, { recursive: true, force: true });
    // A bad ending (a crash, a sanitizer report) fails the file once all is cleaned up.
    for (const e of ends) if (e.status === 'rejected') throw e.reason;
  });

  /** The instance whose open gateway sockets grow while `open` runs. */
  async function landing(open: () => Promise<unknown>): Promise<Backend> {
    const before = await Promise.all(instances.map(gatewaySockets));
    await open();
    for (let i = 0; i < 80; i++) {
      const now = await Promise.all(instances.map(gatewaySockets));
      const grew = instances.filter((_, k) => now[k]! > before[k]!);
      if (grew.length === 1) return grew[0]!;
      await new Promise((r) => setTimeout(r, 250));
    }
    throw new Error('no instance took the new gateway socket');
  }

  it('spreads the users over both instances and both LiveKit nodes register in Redis', async () => {
    const chat = (p: Page) => p.getByRole('textbox', { name: 'Mensagem para #geral' }).waitFor();
    const onA = await landing(async () => {
      pA = await openApp(front, browsers, ana);
      await chat(pA);
    });
    // The balancer hands a new request to the instance with the fewest in
    // flight, open WebSockets included. A page's start-up requests run beside
    // its gateway socket, so with two users the socket can still land next to
    // Ana's; opened again, it goes to the other instance.
    let onB = onA;
    for (let attempt = 1; attempt <= 4 && onB === onA; attempt++) {
      if (pB) {
        await pB.context().close();
        await expect
          .poll(async () => (await Promise.all(instances.map(gatewaySockets))).join())
          .toMatch(/^(1,0|0,1)$/);
      }
      onB = await landing(async () => {
        pB = await openApp(front, browsers, bia);
        await chat(pB);
      });
    }
    expect(onB).not.toBe(onA);
    // The instance to be killed is the one carrying Ana, who shares her
    // screen; Duda starts there as if the balancer had put him there too.
    doomed = onA;
    survivor = onB;
    chatter = new Chatter(front, duda, server.textChannels[0]!.id);
    await chatter.connect(doomed);
    expect(redis!.cli('hlen', 'nodes')).toBe('2');
  });

  it('carries chat, presence and voice seats between instances', async () => {
    // Caio is a client of the doomed instance alone.
    ({ conn: caioConn } = await GatewayConn.signIn(doomed, caio));
    for (const [from, to, text] of [
      [pA, pB, 'oi, Bia, daqui da outra instância'],
      [pB, pA, 'chegou, Ana!'],
    ] as const) {
      const composer = from.getByRole('textbox', { name: 'Mensagem para #geral' });
      await composer.fill(text);
      await composer.press('Enter');
      await to.locator('.chat').getByText(text).waitFor({ timeout: 15_000 });
    }
    for (const page of [pA, pB])
      await expect
        .poll(() => memberRow(page, 'Caio').getAttribute('class'), { timeout: 15_000 })
        .toBe('member-row');

    const room = server.voiceRooms[0]!;
    for (const page of [pA, pB]) await page.getByRole('button', { name: room.name, exact: true }).click();
    caioConn.send('voice:join', { roomId: room.id });
    for (const page of [pA, pB])
      for (const who of ['Ana', 'Bia', 'Caio'])
        await expect.poll(() => occupant(page, who).count(), { timeout: 20_000 }).toBe(1);
    await shot(pB, 'cluster-seats');
  });

  it("lets Bia watch Ana's stream in a room both LiveKit nodes know", async () => {
    await pA.getByRole('button', { name: 'Compartilhar tela', exact: true }).click();
    await pA.getByRole('button', { name: 'Transmitir', exact: true }).click();
    await expect.poll(() => tileOf(pB, 'stream', ana).count(), { timeout: 20_000 }).toBe(1);
    await tileOf(pB, 'stream', ana).getByRole('button', { name: 'Assistir', exact: true }).click();
    await expect.poll(() => receivedVideoFrames(pB), { timeout: 20_000 }).toBeGreaterThan(0);
    // The viewer count travels from Bia's instance to Ana's.
    await expect
      .poll(() => tileOf(pA, 'stream', ana).getByTestId('viewer-count').innerText(), { timeout: 10_000 })
      .toContain('1');
    // Each node carries one of the two signalling connections (the balancer
    // spreads them), so one is relayed over Redis to the node hosting the room;
    // either node answers for the room.
    for (const node of lk!.nodes) expect(connectionsTo(node.upstream)).toBeGreaterThan(0);
    const roomId = server.voiceRooms[0]!.id;
    for (const node of lk!.nodes)
      await expect
        .poll(() => roomIdentities(node, lk!, roomId), { timeout: 10_000 })
        .toEqual([ana.id, bia.id].sort());
  });

  it('survives SIGKILL of an instance: reconnects through the balancer, loses no confirmed message, leaves no ghost', async () => {
    const c = chatter!;
    const tick = () => new Promise((r) => setTimeout(r, 100));
    for (let i = 0; i < 100 && c.confirmed.length < 10; i++) {
      c.sendNext();
      await tick();
    }
    expect(c.confirmed.length).toBeGreaterThanOrEqual(10);
    const framesBefore = await receivedVideoFrames(pB);

    await doomed.stop('SIGKILL');
    // Duda keeps typing through the outage (a message the dead instance
    // never confirmed may be lost, a confirmed one never) and ten more after.
    for (let i = 0; i < 300 && (c.reconnects === 0 || c.conn.ws.readyState !== c.conn.ws.OPEN); i++) {
      c.sendNext();
      await tick();
    }
    expect(c.reconnects).toBeGreaterThan(0);
    const confirmedBefore = c.confirmed.length;
    for (let i = 0; i < 10; i++) {
      c.sendNext();
      await tick();
    }
    await expect.poll(() => c.confirmed.length, { timeout: 10_000 }).toBe(confirmedBefore + 10);
    await expect.poll(() => gatewaySockets(survivor), { timeout: 30_000 }).toBeGreaterThanOrEqual(3);

    // Everything confirmed is in the channel's history, once each and in order.
    const page = await restJson<{ messages: { content: string }[] }>(
      front,
      duda.token,
      'GET',
      `/channels/${server.textChannels[0]!.id}/messages?limit=100`,
    );
    const history = page.messages.map((m) => m.content).filter((t) => t.startsWith('recado '));
    const stored = history.filter((t) => c.confirmed.includes(t));
    expect(stored.sort(byNumber)).toEqual([...c.confirmed].sort(byNumber));
    expect(new Set(history).size).toBe(history.length);

    // Ana chats again from the channel (her call goes on), Duda reads it live;
    // Bia's view of the stream never stopped.
    await pA.getByRole('button', { name: 'geral', exact: true }).click();
    const composer = pA.getByRole('textbox', { name: 'Mensagem para #geral' });
    await composer.fill('ainda aqui depois da queda');
    await composer.press('Enter');
    await c.conn.next(
      'message:new',
      (d) => (d.message as { content: string }).content === 'ainda aqui depois da queda',
      30_000,
    );
    expect(await receivedVideoFrames(pB)).toBeGreaterThan(framesBefore);

    // Caio's client died with its instance: once his entries expire he is
    // offline and seatless everywhere, while Ana and Bia keep their seats.
    for (const p of [pA, pB]) {
      await expect
        .poll(() => memberRow(p, 'Caio').getAttribute('class'), { timeout: 45_000 })
        .toBe('member-row offline');
      await expect.poll(() => occupant(p, 'Caio').count(), { timeout: 45_000 }).toBe(0);
      for (const who of ['Ana', 'Bia']) await expect.poll(() => occupant(p, who).count()).toBe(1);
    }
    await shot(pB, 'cluster-after-kill');
    // A fresh sign-in sees the same: the state is in Redis, not in a page.
    const { conn, ready } = await GatewayConn.signIn(front, duda);
    conn.close();
    const seats = (ready.voiceStates as Array<{ userId: string }>).map((v) => v.userId).sort();
    expect(seats).toEqual([ana.id, bia.id].sort());
    expect((ready.presence as Record<string, string>)[caio.id] ?? 'offline').toBe('offline');
  });
});

const byNumber = (a: string, b: string) => Number(a.split(' ')[1]) - Number(b.split(' ')[1]);
