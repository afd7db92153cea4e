// Helpers for the gateway end-to-end tests: accounts and servers over REST,
// and a small WebSocket client that collects frames and waits for them.
import WebSocket from 'ws';
import type { Backend } from './harness';

export interface Account {
  id: string;
  name: string;
  token: string;
}

export type Json = Record<string, unknown>;
export interface Frame {
  t: string;
  d: Json;
}

let counter = 0;

export async function rest(
  b: Backend,
  token: string | null,
  method: string,
  path: string,
  body?: unknown,
): Promise<Response> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  return fetch(b.url + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

export async function restJson<T = Json>(
  b: Backend,
  token: string | null,
  method: string,
  path: string,
  body?: unknown,
): Promise<T> {
  const r = await rest(b, token, method, path, body);
  if (!r.ok) throw new Error(`${method} ${path} -> ${r.status} ${await r.text()}`);
  return (await r.json()) as T;
}

export async function signUp(b: Backend, name: string): Promise<Account> {
  const email = `${name.toLowerCase()}-${process.pid}-${++counter}@exemplo.com`;
  const r = await rest(b, null, 'POST', '/api/auth/sign-up/email', {
    name,
    email,
    password: 'senha-forte-123',
  });
  if (!r.ok) throw new Error(`sign-up ${name}: ${r.status} ${await r.text()}`);
  const token = r.headers.get('set-auth-token');
  if (!token) throw new Error('sign-up without token');
  const boot = await restJson<{ user: { id: string } }>(b, token, 'GET', '/bootstrap');
  return { id: boot.user.id, name, token };
}

export interface ServerRec {
  id: string;
  inviteCode: string;
  textChannels: { id: string }[];
  voiceRooms: { id: string }[];
  members: { id: string }[];
}

export function createServer(b: Backend, a: Account, name: string): Promise<ServerRec> {
  return restJson<ServerRec>(b, a.token, 'POST', '/servers', { name });
}

export function joinServer(b: Backend, a: Account, inviteCode: string): Promise<ServerRec> {
  return restJson<ServerRec>(b, a.token, 'POST', '/servers/join', { inviteCode });
}

/** One gateway connection that keeps every frame it receives. */
export class GatewayConn {
  readonly frames: Frame[] = [];
  closeCode: number | null = null;
  private waiters: { pred: (f: Frame) => boolean; resolve: (f: Frame) => void }[] = [];
  private closeWaiters: ((code: number) => void)[] = [];
  private pingSeq = 1;

  private constructor(readonly ws: WebSocket) {
    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      const f = JSON.parse(data.toString()) as Frame;
      this.frames.push(f);
      for (const w of [...this.waiters]) {
        if (w.pred(f)) {
          this.waiters.splice(this.waiters.indexOf(w), 1);
          w.resolve(f);
        }
      }
    });
    ws.on('close', (code) => {
      this.closeCode = code;
      for (const w of this.closeWaiters.splice(0)) w(code);
    });
    ws.on('error', () => {});
  }

  static open(b: Backend): Promise<GatewayConn> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(b.wsUrl);
      const c = new GatewayConn(ws);
      ws.once('open', () => resolve(c));
      ws.once('error', reject);
    });
  }

  /** Opens, says hello and waits for "ready". */
  static async signIn(b: Backend, a: Account): Promise<{ conn: GatewayConn; ready: Json }> {
    const conn = await GatewayConn.open(b);
    const ready = conn.next('ready');
    conn.send('hello', { token: a.token });
    return { conn, ready: (await ready).d };
  }

  send(t: string, d?: unknown): void {
    this.ws.send(JSON.stringify(d === undefined ? { t } : { t, d }));
  }

  sendRaw(text: string | Buffer): void {
    this.ws.send(text);
  }

  /** The first frame already received or arriving later that matches. */
  next(t: string, pred: (d: Json) => boolean = () => true, timeoutMs = 10_000): Promise<Frame> {
    const match = (f: Frame) => f.t === t && pred(f.d);
    const seen = this.frames.find(match);
    if (seen) {
      this.frames.splice(this.frames.indexOf(seen), 1);
      return Promise.resolve(seen);
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no "${t}" frame within ${timeoutMs} ms; got ${this.types()}`)),
        timeoutMs,
      );
      this.waiters.push({
        pred: match,
        resolve: (f) => {
          clearTimeout(timer);
          this.frames.splice(this.frames.indexOf(f), 1);
          resolve(f);
        },
      });
    });
  }

  /**
   * Round trip through the gateway: once the pong is back, every frame the
   * server produced for what was sent before the ping has arrived too.
   */
  async sync(): Promise<void> {
    const t = this.pingSeq++;
    const pong = this.next('pong', (d) => d.t === t);
    this.send('ping', { t });
    await pong;
  }

  /** Frames of one type received so far, taken out of the inbox. */
  take(t: string): Frame[] {
    const out = this.frames.filter((f) => f.t === t);
    for (const f of out) this.frames.splice(this.frames.indexOf(f), 1);
    return out;
  }

  types(): string {
    return JSON.stringify(this.frames.map((f) => f.t));
  }

  closed(timeoutMs = 20_000): Promise<number> {
    if (this.closeCode !== null) return Promise.resolve(this.closeCode);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('connection not closed')), timeoutMs);
      this.closeWaiters.push((code) => {
        clearTimeout(timer);
        resolve(code);
      });
    });
  }

  close(): void {
    this.ws.close();
  }
}
