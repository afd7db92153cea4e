// Hostile and broken clients against the real backend: garbage frames, huge
// frames, silent sockets, bad tokens and a client that stops reading. The
// backend must answer or disconnect them and keep serving everyone else.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBackend, stopBackend, type Backend } from './harness';
import {
  createServer,
  GatewayConn,
  joinServer,
  rest,
  signUp,
  type Account,
  type ServerRec,
} from './gateway_helpers';

let b: Backend;
let alice: Account, bob: Account;
let server: ServerRec;

beforeAll(async () => {
  process.env.VELICOR_GATEWAY_HELLO_TIMEOUT_MS = '1000';
  process.env.VELICOR_GATEWAY_IDLE_TIMEOUT_MS = '2000';
  // The slow-reader test floods REST on purpose; the request budget would stop it first.
  const budgets = [
    'VELICOR_REST_PER_USER',
    'VELICOR_REST_BURST_PER_USER',
    'VELICOR_REST_PER_ADDRESS',
    'VELICOR_REST_BURST_PER_ADDRESS',
  ];
  for (const name of budgets) process.env[name] = '1000000';
  try {
    b = await startBackend();
  } finally {
    delete process.env.VELICOR_GATEWAY_HELLO_TIMEOUT_MS;
    delete process.env.VELICOR_GATEWAY_IDLE_TIMEOUT_MS;
    for (const name of budgets) delete process.env[name];
  }
  [alice, bob] = await Promise.all([signUp(b, 'Alice'), signUp(b, 'Bruno')]);
  server = await createServer(b, alice, 'Fortaleza');
  await joinServer(b, bob, server.inviteCode);
});

afterAll(() => stopBackend(b));

describe('gateway robustness', () => {
  it('answers malformed frames with an error and keeps the connection', async () => {
    const { conn } = await GatewayConn.signIn(b, alice);
    const garbage = [
      'não é json',
      '{"t":"voice:teleport","d":{}}',
      '{"t":"voice:state","d":{"muted":"sim"}}',
      '{"t":"message:send","d":{"channelId":"x","content":"oi","nonce":""}}',
      '[]',
      '{"t":"voice:join","d":' + '['.repeat(5000) + ']'.repeat(5000) + '}',
    ];
    for (const text of garbage) conn.sendRaw(text);
    conn.sendRaw(Buffer.from([0xde, 0xad, 0xbe, 0xef])); // binary frames are ignored
    await conn.sync();
    const errors = conn.take('error');
    expect(errors).toHaveLength(garbage.length);
    for (const e of errors) expect(typeof e.d.message).toBe('string');
    expect(conn.closeCode).toBeNull();
    conn.close();
  });

  it('closes with 1009 on a frame over 16 KiB', async () => {
    const { conn } = await GatewayConn.signIn(b, alice);
    conn.send('message:send', {
      channelId: server.textChannels[0].id,
      content: 'x'.repeat(20_000),
      nonce: 'big',
    });
    expect(await conn.closed()).toBe(1009);
  });

  it('refuses a bad token and drops sockets that never say hello or stop pinging', async () => {
    const stranger = await GatewayConn.open(b);
    stranger.send('hello', { token: 'forjado' });
    expect((await stranger.next('error')).d).toEqual({
      code: 'unauthorized',
      message: 'Sessão inválida. Entre de novo.',
    });
    expect(await stranger.closed()).toBe(1008);

    const silent = await GatewayConn.open(b);
    expect(await silent.closed()).toBe(1008);
    expect(silent.frames).toEqual([]);

    const { conn: idle } = await GatewayConn.signIn(b, alice);
    expect(await idle.closed()).toBe(1001);
  });

  it('disconnects a client that stops reading while the others keep receiving', async () => {
    const { conn: reader } = await GatewayConn.signIn(b, alice);
    const { conn: stalled } = await GatewayConn.signIn(b, bob);
    await reader.next('presence:update', (d) => d.userId === bob.id && d.status === 'online');
    // Stop reading at the socket: the server's queue for this client only grows.
    (stalled.ws as unknown as { _socket: { pause(): void } })._socket.pause();

    // Both keep pinging, so only the full queue can explain a disconnect.
    const keepAlive = setInterval(() => {
      reader.send('ping', { t: 0 });
      stalled.send('ping', { t: 0 });
    }, 300);
    try {
      const title = 'q'.repeat(120);
      for (let i = 0; i < 40; i++)
        await rest(b, alice.token, 'POST', `/servers/${server.id}/quests`, { title });
      const list = (await (await rest(b, alice.token, 'GET', `/servers/${server.id}/quests`)).json()) as {
        quests: { id: string }[];
      };
      const questId = list.quests[0].id;
      let gone = false;
      const offline = reader
        .next('presence:update', (d) => d.userId === bob.id && d.status === 'offline', 120_000)
        .then(() => {
          gone = true;
        });
      for (let i = 0; i < 20_000 && !gone; i++) {
        await rest(b, alice.token, 'PATCH', `/quests/${questId}`, { done: i % 2 === 0 });
      }
      await offline;
      expect(gone).toBe(true);
      reader.take('quests:update');
      await reader.sync();
    } finally {
      clearInterval(keepAlive);
    }
    reader.close();
  }, 180_000);
});
