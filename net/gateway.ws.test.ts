// GatewayClient over a real loopback socket with the `ws` library, the same
// pairing the contract tests and Node-side tools use: text frames arrive as
// strings, hello carries the token, and a dropped connection is re-opened.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';
import { GatewayClient, type SocketConstructor } from './gateway';

const ready = {
  user: { id: 'u1', name: 'Ana' },
  servers: [],
  presence: {},
  voiceStates: [],
  heartbeatIntervalMs: 60_000,
};

async function until(what: string, probe: () => boolean): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (probe()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never happened: ${what}`);
}

describe('GatewayClient with ws', () => {
  let wss: WebSocketServer;
  let url: string;
  const received: unknown[] = [];
  const peers: WebSocket[] = [];

  beforeEach(async () => {
    received.length = 0;
    peers.length = 0;
    wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/gateway' });
    await new Promise<void>((r) => wss.once('listening', () => r()));
    const addr = wss.address();
    url = `ws://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}/gateway`;
    wss.on('connection', (peer) => {
      peers.push(peer);
      peer.on('message', (data) => {
        const frame = JSON.parse(String(data)) as { t: string; d: { t?: number } };
        received.push(frame);
        if (frame.t === 'hello') peer.send(JSON.stringify({ t: 'ready', d: ready }));
        if (frame.t === 'ping') peer.send(JSON.stringify({ t: 'pong', d: { t: frame.d.t } }));
      });
    });
  });

  afterEach(async () => {
    for (const p of peers) p.terminate();
    await new Promise<void>((r) => wss.close(() => r()));
  });

  it('authenticates, measures the round trip, and reconnects after the peer drops', async () => {
    let readies = 0;
    const client = new GatewayClient({
      WebSocket: WebSocket as unknown as SocketConstructor,
      url: () => url,
      token: () => 'tok-ws',
      random: () => 0,
      wakeSource: null,
    });
    client.on('ready', () => readies++);
    try {
      client.start();
      await until('ready', () => client.isReady && client.wsRttMs >= 1);
      expect(received.slice(0, 2)).toEqual([
        { t: 'hello', d: { token: 'tok-ws' } },
        { t: 'ping', d: { t: expect.any(Number) } },
      ]);
      expect(client.send({ t: 'presence:set', d: { status: 'dnd' } })).toBe(true);
      await until('frame delivered', () => received.length === 3);
      expect(received[2]).toEqual({ t: 'presence:set', d: { status: 'dnd' } });

      peers[0]!.terminate();
      await until('offline', () => client.status === 'offline');
      expect(client.send({ t: 'voice:leave' })).toBe(false);
      await until('second ready', () => readies === 2 && client.isReady);
      expect(peers).toHaveLength(2);
    } finally {
      client.stop();
    }
  });
});
