// A crash right after a confirmation loses nothing: the backend is killed
// without warning, started again on the same database, and both users
// reconnect to a fresh "ready" with the confirmed message in the history.
import { afterAll, expect, it } from 'vitest';
import { removeDataDir, startBackend, type Backend } from './harness';
import { createServer, GatewayConn, joinServer, restJson, signUp } from './gateway_helpers';

let b: Backend | undefined;

afterAll(async () => {
  if (!b) return;
  await b.stop();
  removeDataDir(b);
});

it('keeps every confirmed message across a killed backend', async () => {
  b = await startBackend();
  const backend = b;
  const [alice, bob] = await Promise.all([signUp(backend, 'Alice'), signUp(backend, 'Bruno')]);
  const server = await createServer(backend, alice, 'Resistência');
  await joinServer(backend, bob, server.inviteCode);
  const channelId = server.textChannels[0].id;

  const { conn: aliceConn } = await GatewayConn.signIn(backend, alice);
  const { conn: bobConn } = await GatewayConn.signIn(backend, bob);
  const confirmedIds: string[] = [];
  for (let i = 1; i <= 3; i++) {
    aliceConn.send('message:send', { channelId, content: `mensagem ${i}`, nonce: `n${i}` });
    const f = await aliceConn.next('message:new', (d) => d.nonce === `n${i}`);
    confirmedIds.push((f.d.message as { id: string }).id);
  }
  await backend.stop('SIGKILL');
  // Both clients see the connection drop without a closing handshake, and
  // nothing answers on the port until the restart (the harness checked that
  // the process really ended by SIGKILL).
  expect([await aliceConn.closed(), await bobConn.closed()]).toEqual([1006, 1006]);
  await expect(fetch(`${backend.url}/`)).rejects.toThrow();

  await backend.restart();
  const again = await GatewayConn.signIn(backend, alice);
  const bobAgain = await GatewayConn.signIn(backend, bob);
  expect((again.ready.servers as { id: string }[]).map((s) => s.id)).toEqual([server.id]);
  expect(bobAgain.ready.presence).toEqual({ [alice.id]: 'online' });
  expect(bobAgain.ready.voiceStates).toEqual([]);

  const page = await restJson<{ messages: { id: string; content: string }[] }>(
    backend,
    bob.token,
    'GET',
    `/channels/${channelId}/messages?limit=50`,
  );
  expect(page.messages.map((m) => m.id)).toEqual(confirmedIds);
  expect(page.messages.map((m) => m.content)).toEqual(['mensagem 1', 'mensagem 2', 'mensagem 3']);

  // The new process carries on delivering.
  again.conn.send('message:send', { channelId, content: 'voltamos', nonce: 'n4' });
  expect((await bobAgain.conn.next('message:new')).d.message).toMatchObject({ content: 'voltamos' });
  again.conn.close();
  bobAgain.conn.close();
});
