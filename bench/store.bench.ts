// Session store throughput: a "ready" for a large account, then a stream of
// chat messages. Run with `npx tsx bench/store.bench.ts`; prints figures only.
import { performance } from 'node:perf_hooks';
import type { Message, ReadyPayload, Server } from '../model';
import type { GatewayHandlers, StoreApi, StoreGateway } from '../state/ports';
import { SessionStore } from '../state/store';

const SERVERS = 100;
const MEMBERS = 200;
const HELD_MESSAGES = 10_000;
const CHANNELS_PER_SERVER = 5;
const NEW_MESSAGES = 10_000;

class BenchGateway implements StoreGateway {
  handlers: Partial<GatewayHandlers> = {};
  isReady = true;
  wsRttMs = 1;
  on<K extends keyof GatewayHandlers>(name: K, cb: GatewayHandlers[K] | undefined) {
    if (cb) this.handlers[name] = cb;
  }
  start() {}
  stop() {}
  send() {
    return true;
  }
}

function server(i: number): Server {
  const id = `s${i}`;
  return {
    id,
    name: `Servidor ${i}`,
    ownerId: 'u0',
    inviteCode: `inv${i}`,
    image: null,
    roles: [
      {
        id: `${id}-r`,
        serverId: id,
        name: 'mod',
        color: '#ff0000',
        position: 1,
        hoist: true,
        permissions: 4,
      },
    ],
    categories: [],
    textChannels: Array.from({ length: CHANNELS_PER_SERVER }, (_, c) => ({
      id: `${id}-t${c}`,
      serverId: id,
      name: `canal-${c}`,
      position: c,
      categoryId: null,
    })),
    voiceRooms: [{ id: `${id}-v`, serverId: id, name: 'Sala', position: 0, categoryId: null }],
    members: Array.from({ length: MEMBERS }, (_, m) => ({
      id: `u${(i * 37 + m) % 5000}`,
      name: `Pessoa ${m}`,
      image: null,
      roleIds: m % 10 === 0 ? [`${id}-r`] : [],
      voiceMuted: false,
    })),
  };
}

function message(n: number, channelId: string): Message {
  return {
    id: `m${n}`,
    channelId,
    authorId: `u${(n % 4999) + 1}`,
    authorName: 'Pessoa',
    authorImage: null,
    content: `mensagem ${n}`,
    createdAt: 1_700_000_000_000 + n,
  };
}

async function main() {
  const servers = Array.from({ length: SERVERS }, (_, i) => server(i));
  const channels = servers.flatMap((s) => s.textChannels.map((c) => c.id));
  const gateway = new BenchGateway();
  const prefs = new Map<string, string>();
  const store = new SessionStore({
    api: {
      bootstrap: async () => ({
        user: { id: 'u0', name: 'Eu', image: null },
        servers,
        dms: [],
        friends: { friends: [], incoming: [], outgoing: [] },
      }),
    } as unknown as StoreApi,
    gateway,
    platform: {
      notify() {},
      setTrayStatus() {},
      windowFocused: () => false,
      onWindowFocus: () => () => undefined,
    },
    sounds: new Proxy({}, { get: () => () => undefined }) as never,
    prefs: { get: (k) => prefs.get(k) ?? null, set: (k, v) => void prefs.set(k, v) },
    tokens: { get: () => 't', set() {}, clear() {} },
  });
  // One subscriber that reads the snapshot, like a mounted view would.
  let reads = 0;
  store.subscribe(() => {
    reads += store.getSnapshot().dmUnreadTotal >= 0 ? 1 : 0;
  });
  await store.start();

  const h = gateway.handlers;
  for (let n = 0; n < HELD_MESSAGES; n++) h.message!({ message: message(n, channels[n % channels.length]!) });

  const presence: ReadyPayload['presence'] = {};
  for (let u = 0; u < 5000; u++) presence[`u${u}`] = u % 3 === 0 ? 'dnd' : 'online';
  const ready: ReadyPayload = {
    user: { id: 'u0', name: 'Eu', image: null },
    servers,
    presence,
    voiceStates: [],
    dms: [],
    friends: { friends: [], incoming: [], outgoing: [] },
    heartbeatIntervalMs: 30_000,
  };
  const READY_RUNS = 20;
  // A fresh copy each time, as a decoded frame would be, so nothing is reused by identity.
  const payloads = Array.from({ length: READY_RUNS + 1 }, () => structuredClone(ready));
  h.ready!(payloads[0]!);
  let t = performance.now();
  for (let r = 1; r <= READY_RUNS; r++) h.ready!(payloads[r]!);
  const readyMs = (performance.now() - t) / READY_RUNS;

  const incoming = Array.from({ length: NEW_MESSAGES }, (_, i) =>
    message(HELD_MESSAGES + i, channels[i % channels.length]!),
  );
  t = performance.now();
  for (const m of incoming) h.message!({ message: m });
  const spreadUs = ((performance.now() - t) * 1000) / NEW_MESSAGES;

  const oneChannel = Array.from({ length: NEW_MESSAGES }, (_, i) =>
    message(HELD_MESSAGES * 2 + i, channels[0]!),
  );
  t = performance.now();
  for (const m of oneChannel) h.message!({ message: m });
  const oneUs = ((performance.now() - t) * 1000) / NEW_MESSAGES;

  const PRESENCE_EVENTS = 10_000;
  t = performance.now();
  for (let i = 0; i < PRESENCE_EVENTS; i++) {
    h.presence!({ userId: `u${i % 5000}`, status: i % 2 ? 'offline' : 'dnd' });
  }
  const presenceUs = ((performance.now() - t) * 1000) / PRESENCE_EVENTS;

  const held = store
    .getSnapshot()
    .messagesByChannel.values()
    .reduce((n, l) => n + l.length, 0);
  console.log(
    `account: ${SERVERS} servers x ${MEMBERS} members, ${channels.length} text channels, 5000 presences`,
  );
  console.log(
    `"ready" with ${HELD_MESSAGES} held messages: ${readyMs.toFixed(2)} ms per event (${READY_RUNS} runs)`,
  );
  console.log(`"message:new" spread over ${channels.length} channels: ${spreadUs.toFixed(1)} us per event`);
  console.log(
    `"message:new" into one channel growing to ${store.getSnapshot().messagesByChannel.get(channels[0]!)!.length}: ${oneUs.toFixed(1)} us per event`,
  );
  console.log(`"presence:update" among 5000 users: ${presenceUs.toFixed(1)} us per event`);
  console.log(`messages held at the end: ${held}; subscriber calls: ${reads}`);
  store.dispose();
}

void main();
