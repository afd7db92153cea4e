// A stand-in backend for looking at the page and measuring its load: serves
// dist/ and answers the few REST calls and gateway frames a signed-in user
// needs, from a fixed world. Not a contract test; the real backend is used by
// e2e/ui_flows.test.ts.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { WebSocketServer } from 'ws';
import { repoRoot } from './harness';

export interface FakeWorld {
  user: { id: string; name: string; image: null };
  servers: unknown[];
  messages: Record<string, unknown[]>;
  presence: Record<string, 'online' | 'dnd'>;
  voiceStates: unknown[];
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
};

/** A busy world: `servers` servers, the first with roles, categories, rooms and `messages` messages. */
export function busyWorld(servers = 20, messages = 60): FakeWorld {
  const me = { id: 'u-me', name: 'Marina Costa', image: null as null };
  const names = [
    'Clube do Livro',
    'Noite de Jogos',
    'Trilha Sonora',
    'Estúdio',
    'Fut de Quinta',
    'Cozinha Fácil',
  ];
  const people = [
    'Ana Souza',
    'Bruno Lima',
    'Caio Prado',
    'Duda Alves',
    'Enzo Rocha',
    'Fernanda Dias',
    'Gabi Nunes',
    'Heitor Melo',
    'Iara Freitas',
    'João Pedro',
  ];
  const list = [];
  const msgs: Record<string, unknown[]> = {};
  for (let i = 0; i < servers; i++) {
    const sid = `s${i}`;
    const members = [me, ...people.map((n, j) => ({ id: `u${j}`, name: n, image: null }))].map((m, j) => ({
      ...m,
      roleIds: j === 1 ? ['r-adm'] : j === 2 || j === 3 ? ['r-mod'] : j === 0 ? ['r-mod'] : [],
      voiceMuted: false,
    }));
    list.push({
      id: sid,
      name: names[i % names.length] + (i >= names.length ? ` ${Math.floor(i / names.length) + 1}` : ''),
      ownerId: 'u0',
      inviteCode: `m4qd7wzh${String(i).padStart(2, '0')}`,
      image: null,
      roles: [
        {
          id: 'r-adm',
          serverId: sid,
          name: 'Admins',
          color: '#f28c18',
          position: 0,
          hoist: true,
          permissions: 32,
        },
        {
          id: 'r-mod',
          serverId: sid,
          name: 'Moderação',
          color: '#6fa8e0',
          position: 1,
          hoist: true,
          permissions: 5,
        },
      ],
      categories: [
        { id: `${sid}-cat1`, serverId: sid, name: 'Jogos', position: 0 },
        { id: `${sid}-cat2`, serverId: sid, name: 'Conversa', position: 1 },
      ],
      textChannels: [
        { id: `${sid}-geral`, serverId: sid, name: 'geral', position: 0, categoryId: null },
        { id: `${sid}-memes`, serverId: sid, name: 'memes', position: 1, categoryId: `${sid}-cat2` },
        { id: `${sid}-lfg`, serverId: sid, name: 'procurando-grupo', position: 2, categoryId: `${sid}-cat1` },
      ],
      voiceRooms: [
        { id: `${sid}-sala`, serverId: sid, name: 'Sala', position: 0, categoryId: null },
        { id: `${sid}-ranked`, serverId: sid, name: 'Ranked', position: 1, categoryId: `${sid}-cat1` },
      ],
      members,
    });
    const start = Date.now() - messages * 90_000;
    msgs[`${sid}-geral`] = Array.from({ length: i === 0 ? messages : 3 }, (_, k) => {
      const author = members[(Math.floor(k / 3) * 7) % members.length]!;
      return {
        id: `${sid}-m${k}`,
        channelId: `${sid}-geral`,
        authorId: author.id,
        authorName: author.name,
        authorImage: null,
        content:
          k % 5 === 0
            ? 'Alguém topa uma partida hoje à noite? Tô livre depois das nove.'
            : `mensagem número ${k + 1}`,
        createdAt: start + k * 90_000 + (k % 4 === 0 ? 400_000 : 0),
      };
    });
  }
  const presence: Record<string, 'online' | 'dnd'> = { u0: 'online', u1: 'online', u2: 'dnd', u4: 'online' };
  const voiceStates = [
    { userId: 'u1', roomId: 's0-sala', muted: false, deafened: false, sharing: true },
    { userId: 'u4', roomId: 's0-sala', muted: true, deafened: false, sharing: false },
    { userId: 'u2', roomId: 's2-ranked', muted: false, deafened: false, sharing: false },
  ];
  return { user: me, servers: list, messages: msgs, presence, voiceStates };
}

export interface FakeBackend {
  url: string;
  close(): Promise<void>;
}

export async function startFakeBackend(
  world: FakeWorld,
  opts: { signedIn?: boolean } = {},
): Promise<FakeBackend> {
  const distDir = join(repoRoot, 'dist');
  const send = (res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}) => {
    res.writeHead(status, { 'content-type': 'application/json', ...headers });
    res.end(JSON.stringify(body));
  };
  const bootstrap = () => ({
    user: world.user,
    servers: world.servers,
    dms: [],
    friends: { friends: [], incoming: [], outgoing: [] },
  });
  const server = createServer(async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const p = url.pathname;
    if (p === '/bootstrap') {
      if (!opts.signedIn && !(req.headers.authorization ?? '').includes('fake-token'))
        return send(res, 401, { error: { code: 'unauthorized', message: 'Entre de novo.' } });
      return send(res, 200, bootstrap());
    }
    if (p.startsWith('/api/auth/sign-in') || p.startsWith('/api/auth/sign-up')) {
      return send(
        res,
        200,
        { token: 'fake-token' },
        { 'set-auth-token': 'fake-token', 'access-control-expose-headers': 'set-auth-token' },
      );
    }
    const m = p.match(/^\/channels\/([^/]+)\/messages$/);
    if (m) {
      // The newest `limit` messages before `before` (when given), oldest first, as the backend pages.
      const all = world.messages[decodeURIComponent(m[1]!)] ?? [];
      const before = url.searchParams.get('before');
      const end = before === null ? all.length : all.findIndex((x) => (x as { id: string }).id === before);
      const limit = Math.min(100, Math.max(1, Number(url.searchParams.get('limit') ?? 50) || 50));
      const upTo = end < 0 ? 0 : end;
      const start = Math.max(0, upTo - limit);
      return send(res, 200, { messages: all.slice(start, upTo), hasMore: start > 0 });
    }
    if (req.method !== 'GET') return send(res, 200, {});
    const file = normalize(join(distDir, p === '/' ? 'index.html' : p));
    if (!file.startsWith(distDir)) return send(res, 404, {});
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(data);
    } catch {
      send(res, 404, { error: { code: 'not_found', message: 'Não encontrado.' } });
    }
  });
  const wss = new WebSocketServer({ server, path: '/gateway' });
  wss.on('connection', (ws) => {
    ws.on('message', (raw) => {
      let frame: { t?: string; d?: { t?: number } };
      try {
        frame = JSON.parse(String(raw));
      } catch {
        return;
      }
      if (frame.t === 'hello') {
        ws.send(
          JSON.stringify({
            t: 'ready',
            d: {
              ...bootstrap(),
              presence: world.presence,
              voiceStates: world.voiceStates,
              heartbeatIntervalMs: 30_000,
            },
          }),
        );
      } else if (frame.t === 'ping') {
        ws.send(JSON.stringify({ t: 'pong', d: { t: frame.d?.t ?? 0 } }));
      }
    });
  });
  await new Promise<void>((res) => server.listen(0, '127.0.0.1', res));
  const addr = server.address();
  const port = typeof addr === 'object' && addr ? addr.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((res) => {
        for (const c of wss.clients) c.terminate();
        wss.close();
        server.close(() => res());
      }),
  };
}
