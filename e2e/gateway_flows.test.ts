// The gateway against the real backend binary: two and three users over real
// WebSocket connections, each action checked at every client that should (and
// should not) see it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { removeDataDir, startBackend, type Backend } from './harness';
import {
  createServer,
  GatewayConn,
  joinServer,
  restJson,
  rest,
  signUp,
  type Account,
  type ServerRec,
} from './gateway_helpers';

const VOICE_GRACE_MS = 1_500;

let b: Backend;
let alice: Account, bob: Account, carol: Account;
let server: ServerRec;
const open: GatewayConn[] = [];

async function connect(a: Account) {
  const s = await GatewayConn.signIn(b, a);
  open.push(s.conn);
  return s;
}

beforeAll(async () => {
  process.env.VELICOR_GATEWAY_VOICE_GRACE_MS = String(VOICE_GRACE_MS);
  b = await startBackend();
  delete process.env.VELICOR_GATEWAY_VOICE_GRACE_MS;
  [alice, bob, carol] = await Promise.all([signUp(b, 'Alice'), signUp(b, 'Bruno'), signUp(b, 'Carla')]);
  server = await createServer(b, alice, 'Esquadrão');
  await joinServer(b, bob, server.inviteCode);
});

afterAll(async () => {
  for (const c of open) c.close();
  await b?.stop();
  if (b) removeDataDir(b);
});

describe('gateway flows', () => {
  it('answers hello with a ready that describes what the user can see', async () => {
    const { conn: bobConn } = await connect(bob);
    const { conn: aliceConn, ready } = await connect(alice);
    expect(ready.user).toMatchObject({ id: alice.id, name: 'Alice' });
    expect((ready.servers as ServerRec[]).map((s) => s.id)).toEqual([server.id]);
    expect(ready.presence).toEqual({ [bob.id]: 'online' });
    expect(ready.voiceStates).toEqual([]);
    expect(ready.friends).toEqual({ friends: [], incoming: [], outgoing: [] });
    expect(ready.heartbeatIntervalMs).toBe(30_000);
    expect((await bobConn.next('presence:update')).d).toEqual({ userId: alice.id, status: 'online' });

    aliceConn.send('ping', { t: 1734300000123.5 });
    expect((await aliceConn.next('pong')).d).toEqual({ t: 1734300000123.5 });
    aliceConn.close();
    bobConn.close();
  });

  it('delivers a chat message to the members only, confirming it to every window of the sender', async () => {
    const { conn: main } = await connect(alice);
    const { conn: overlay } = await connect(alice);
    const { conn: bobConn } = await connect(bob);
    const { conn: carolConn } = await connect(carol);
    const channelId = server.textChannels[0].id;

    main.send('message:send', { channelId, content: '  partiu ranqueada?  ', nonce: 'nonce-1' });
    const confirmed = await main.next('message:new');
    expect(confirmed.d.nonce).toBe('nonce-1');
    expect(confirmed.d.message).toMatchObject({
      channelId,
      authorId: alice.id,
      authorName: 'Alice',
      content: 'partiu ranqueada?',
    });
    expect((await overlay.next('message:new')).d.nonce).toBe('nonce-1');
    const received = await bobConn.next('message:new');
    expect(received.d).not.toHaveProperty('nonce');
    expect(received.d.message).toEqual(confirmed.d.message);

    // Committed before it went out: the history has it.
    const page = await restJson<{ messages: { id: string }[] }>(
      b,
      bob.token,
      'GET',
      `/channels/${channelId}/messages?limit=50`,
    );
    expect(page.messages.map((m) => m.id)).toContain((confirmed.d.message as { id: string }).id);

    await carolConn.sync();
    expect(carolConn.take('message:new')).toEqual([]);

    carolConn.send('message:send', { channelId, content: 'me deixa entrar', nonce: 'n-carol' });
    expect((await carolConn.next('error')).d).toEqual({
      code: 'forbidden',
      message: 'Você não pode escrever aqui.',
      nonce: 'n-carol',
    });
    main.send('message:send', { channelId, content: 'x'.repeat(2001), nonce: 'n-long' });
    expect((await main.next('error')).d).toMatchObject({ code: 'message_too_long', nonce: 'n-long' });
    await bobConn.sync();
    expect(bobConn.take('message:new')).toEqual([]);
    for (const c of [main, overlay, bobConn, carolConn]) c.close();
  });

  it('keeps conversations and their unread counts per participant', async () => {
    const { conn: aliceConn } = await connect(alice);
    const { conn: carolConn } = await connect(carol);
    const dm = await restJson<{ id: string }>(b, alice.token, 'POST', '/dms', { userId: carol.id });

    aliceConn.send('message:send', { channelId: dm.id, content: 'oi, Carla', nonce: 'dm-1' });
    expect((await aliceConn.next('message:new')).d.nonce).toBe('dm-1');
    expect((await carolConn.next('message:new')).d.message).toMatchObject({ content: 'oi, Carla' });
    expect((await carolConn.next('dm:channel')).d.channel).toMatchObject({
      id: dm.id,
      unread: 1,
      other: { id: alice.id },
    });
    expect((await aliceConn.next('dm:channel')).d.channel).toMatchObject({
      id: dm.id,
      unread: 0,
      other: { id: carol.id },
    });

    carolConn.send('channel:read', { channelId: dm.id });
    expect((await carolConn.next('dm:channel')).d.channel).toMatchObject({ id: dm.id, unread: 0 });
    const { ready } = await connect(carol);
    expect(ready.dms).toEqual([expect.objectContaining({ id: dm.id, unread: 0 })]);
    aliceConn.close();
    carolConn.close();
  });

  it('shows presence choices to people who share a server, hiding the invisible', async () => {
    const fabio = await signUp(b, 'Fábio');
    await joinServer(b, fabio, server.inviteCode);
    const { conn: bobConn } = await connect(bob);
    const { conn: fabioConn } = await connect(fabio);
    await bobConn.next('presence:update', (d) => d.userId === fabio.id && d.status === 'online');

    fabioConn.send('presence:set', { status: 'dnd' });
    expect((await bobConn.next('presence:update', (d) => d.userId === fabio.id)).d.status).toBe('dnd');
    fabioConn.send('presence:set', { status: 'invisible' });
    expect((await bobConn.next('presence:update', (d) => d.userId === fabio.id)).d.status).toBe('offline');

    const { ready } = await connect(bob);
    expect(ready.presence).not.toHaveProperty(fabio.id);
    // The choice outlives the connection: coming back invisible announces nothing.
    fabioConn.close();
    await fabioConn.closed();
    const { conn: again } = await connect(fabio);
    await bobConn.sync();
    expect(bobConn.take('presence:update').filter((f) => f.d.userId === fabio.id)).toEqual([]);
    again.send('presence:set', { status: 'online' });
    expect((await bobConn.next('presence:update', (d) => d.userId === fabio.id)).d.status).toBe('online');
    expect(JSON.stringify(bobConn.frames)).not.toContain('invisible');
    again.close();
    await bobConn.next('presence:update', (d) => d.userId === fabio.id && d.status === 'offline');
    bobConn.close();
  });

  it('announces voice seats to the server, relays stream viewers and frees a dropped seat after the grace period', async () => {
    const { conn: aliceConn } = await connect(alice);
    const { conn: bobConn } = await connect(bob);
    const { conn: carolConn } = await connect(carol);
    const roomId = server.voiceRooms[0].id;

    carolConn.send('voice:join', { roomId });
    expect((await carolConn.next('error')).d.code).toBe('forbidden');

    aliceConn.send('voice:join', { roomId });
    aliceConn.send('voice:state', { muted: false, deafened: false, sharing: true });
    await bobConn.next('voice:state', (d) => d.userId === alice.id && d.sharing === true);
    bobConn.send('voice:join', { roomId });
    await aliceConn.next('voice:state', (d) => d.userId === bob.id && d.roomId === roomId);
    bobConn.send('stream:watch', { sharerId: alice.id, watching: true });
    expect((await aliceConn.next('stream:viewer')).d).toEqual({
      viewerId: bob.id,
      viewerName: 'Bruno',
      sharerId: alice.id,
      watching: true,
    });

    const { ready } = await connect(bob);
    expect(ready.voiceStates).toEqual(
      expect.arrayContaining([{ userId: alice.id, roomId, muted: false, deafened: false, sharing: true }]),
    );
    await carolConn.sync();
    expect(carolConn.take('voice:state')).toEqual([]);

    bobConn.send('voice:leave');
    await aliceConn.next('voice:state', (d) => d.userId === bob.id && d.roomId === null);

    // Alice's only window drops; her seat survives a reconnect but not a longer absence.
    aliceConn.close();
    const { conn: back, ready: again } = await connect(alice);
    expect(again.voiceStates).toEqual(
      expect.arrayContaining([expect.objectContaining({ userId: alice.id, roomId })]),
    );
    back.close();
    const freed = await bobConn.next(
      'voice:state',
      (d) => d.userId === alice.id && d.roomId === null,
      VOICE_GRACE_MS + 5_000,
    );
    expect(freed.d).toEqual({
      userId: alice.id,
      roomId: null,
      muted: false,
      deafened: false,
      sharing: false,
    });
    bobConn.close();
    carolConn.close();
  });

  it('tells a kicked member, clears his seat and stops sending him the server', async () => {
    const dave = await signUp(b, 'Davi');
    await joinServer(b, dave, server.inviteCode);
    const { conn: aliceConn } = await connect(alice);
    const { conn: daveConn } = await connect(dave);
    const roomId = server.voiceRooms[0].id;
    daveConn.send('voice:join', { roomId });
    await aliceConn.next('voice:state', (d) => d.userId === dave.id && d.roomId === roomId);

    const r = await rest(b, alice.token, 'POST', `/servers/${server.id}/moderation`, {
      targetId: dave.id,
      action: 'ban',
    });
    expect(r.status).toBeLessThan(300);
    expect((await daveConn.next('moderation')).d).toEqual({
      serverId: server.id,
      action: 'kick',
      byName: 'Alice',
    });
    await aliceConn.next('voice:state', (d) => d.userId === dave.id && d.roomId === null);

    aliceConn.send('message:send', { channelId: server.textChannels[0].id, content: 'tchau', nonce: 'bye' });
    await aliceConn.next('message:new', (d) => d.nonce === 'bye');
    await daveConn.sync();
    expect(daveConn.take('message:new')).toEqual([]);
    daveConn.send('voice:join', { roomId });
    expect((await daveConn.next('error')).d.code).toBe('forbidden');
    aliceConn.close();
    daveConn.close();
  });

  it('pushes server, member and mission changes made over REST to every member', async () => {
    const { conn: aliceConn } = await connect(alice);
    const { conn: bobConn } = await connect(bob);
    const erin = await signUp(b, 'Érica');
    const { conn: erinConn } = await connect(erin);

    await restJson(b, alice.token, 'PATCH', `/servers/${server.id}`, { name: 'Esquadrão Alfa' });
    expect((await bobConn.next('server:updated')).d.server).toMatchObject({
      id: server.id,
      name: 'Esquadrão Alfa',
    });

    await joinServer(b, erin, server.inviteCode);
    expect((await erinConn.next('server:created')).d.server).toMatchObject({ id: server.id });
    expect((await bobConn.next('server:member_joined')).d).toMatchObject({
      serverId: server.id,
      member: { id: erin.id, name: 'Érica' },
    });
    expect((await aliceConn.next('presence:update', (d) => d.userId === erin.id)).d.status).toBe('online');

    await restJson(b, bob.token, 'POST', `/servers/${server.id}/quests`, { title: 'Zerar a campanha' });
    for (const c of [aliceConn, bobConn, erinConn]) {
      const q = await c.next('quests:update');
      expect(q.d).toMatchObject({
        serverId: server.id,
        quests: [expect.objectContaining({ title: 'Zerar a campanha' })],
      });
    }
    for (const c of [aliceConn, bobConn, erinConn]) c.close();
  });
});
