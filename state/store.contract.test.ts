// The session store against the real backend binary: user A runs a store,
// user B talks over raw REST and gateway frames. A direct message from B must
// reach A's store with the backend's unread count and the right cues.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { removeDataDir, startBackend, type Backend } from '../e2e/harness';
import { parts, skipWithout } from '../e2e/needs';
import { GatewayClient, type SocketConstructor } from '../net/gateway';
import { SessionStore } from './store';
import { FakeStorePlatform, fakeSounds } from './testSupport';
import type { SessionState } from './types';

/** `ws` throws on an 'error' event nobody listens to; the close that follows drives reconnection. */
class QuietSocket extends WebSocket {
  constructor(url: string) {
    super(url);
    this.on('error', () => undefined);
  }
}

/** Waits until `pred` holds for the store's snapshot (the test's own timeout bounds it). */
function until(store: SessionStore, pred: (s: SessionState) => boolean): Promise<void> {
  return new Promise((resolve) => {
    if (pred(store.getSnapshot())) return resolve();
    const off = store.subscribe(() => {
      if (pred(store.getSnapshot())) {
        off();
        resolve();
      }
    });
  });
}

/** User B: a raw account with a token and a gateway socket. */
async function rawUser(backend: Backend, name: string) {
  const res = await fetch(`${backend.url}/api/auth/sign-up/email`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, email: `${name}@exemplo.com`, password: 'senha-boa-123' }),
  });
  expect(res.status).toBe(200);
  const token = res.headers.get('set-auth-token');
  expect(token).toBeTruthy();
  const call = async (method: string, path: string, body?: unknown) => {
    const r = await fetch(`${backend.url}${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    expect(r.status).toBeLessThan(300);
    return r.json() as Promise<Record<string, unknown>>;
  };
  const ws = new WebSocket(backend.wsUrl);
  const ready = new Promise<void>((resolve, reject) => {
    ws.on('error', reject);
    ws.on('message', (data) => {
      if (JSON.parse(String(data)).t === 'ready') resolve();
    });
  });
  await new Promise((r) => ws.once('open', r));
  ws.send(JSON.stringify({ t: 'hello', d: { token } }));
  await ready;
  const send = (t: string, d: unknown) => ws.send(JSON.stringify({ t, d }));
  return { call, send, close: () => ws.close() };
}

describe.skipIf(skipWithout(parts.backendBuild()))('session store against the backend', () => {
  let backend: Backend;
  let store: SessionStore;
  const platform = new FakeStorePlatform();
  const sounds = fakeSounds();

  beforeAll(async () => {
    backend = await startBackend();
    vi.stubEnv('VITE_API_BASE', backend.url);
    const gateway = new GatewayClient({
      WebSocket: QuietSocket as unknown as SocketConstructor,
      url: () => backend.wsUrl,
      wakeSource: null,
    });
    platform.focused = false;
    store = new SessionStore({ gateway, platform, sounds });
    await store.start();
  });

  afterAll(async () => {
    store?.dispose();
    vi.unstubAllEnvs();
    if (backend) {
      await backend.stop();
      removeDataDir(backend);
    }
  });

  it('a direct message arrives with the unread count, the sound and the notification', async () => {
    await store.actions.register('alice', 'alice@exemplo.com', 'senha-boa-123');
    await until(store, (s) => s.gatewayStatus === 'connected');
    const alice = store.getSnapshot().user!;

    const bob = await rawUser(backend, 'bob');
    const dm = (await bob.call('POST', '/dms', { userId: alice.id })) as { id: string };

    // 1. Alice is elsewhere and the window is in the background. The first
    //    message of a conversation she does not list yet gets the sound (from
    //    the new conversation) but no notification; the next one gets both.
    bob.send('message:send', { channelId: dm.id, content: 'oi, alice', nonce: 'n-1' });
    await until(store, (s) => s.dms.some((d) => d.id === dm.id && d.unread === 1));
    await until(store, (s) => (s.messagesByChannel.get(dm.id) ?? []).length === 1);
    expect(store.getSnapshot().dmUnreadTotal).toBe(1);
    // (One cue, or two if the backend announces the conversation before the message.)
    const firstCues = sounds.played.length;
    expect(firstCues).toBeGreaterThanOrEqual(1);
    expect(platform.notifications).toEqual([]);

    bob.send('message:send', { channelId: dm.id, content: 'tá aí?', nonce: 'n-2' });
    await until(store, (s) => s.dms.some((d) => d.id === dm.id && d.unread === 2));
    expect(store.getSnapshot().dmUnreadTotal).toBe(2);
    expect(sounds.played.length).toBe(firstCues + 1);
    expect(new Set(sounds.played)).toEqual(new Set(['dm']));
    expect(platform.notifications).toEqual([{ title: 'bob', body: 'tá aí?' }]);

    // 2. She opens the conversation in the focused window: read, and no cue for the next one.
    platform.focused = true;
    store.actions.selectDm(dm.id);
    expect(store.getSnapshot().dmUnreadTotal).toBe(0);
    const cues = sounds.played.length;
    const notes = platform.notifications.length;
    bob.send('message:send', { channelId: dm.id, content: 'viu?', nonce: 'n-3' });
    await until(store, (s) => (s.messagesByChannel.get(dm.id) ?? []).length === 3);
    await until(store, (s) => s.dms.find((d) => d.id === dm.id)?.lastMessage?.content === 'viu?');
    expect(store.getSnapshot().dms.find((d) => d.id === dm.id)!.unread).toBe(0);
    expect(sounds.played.length).toBe(cues);
    expect(platform.notifications.length).toBe(notes);

    // 3. Her own reply is confirmed in place: pending first, then the backend's record.
    expect(store.actions.sendMessage(dm.id, '  vi sim  ')).toBe(true);
    const pendingId = store.actions.getMessages(dm.id)[3]!.id;
    await until(store, (s) => s.messagesByChannel.get(dm.id)![3]!.id !== pendingId);
    const confirmed = store.actions.getMessages(dm.id)[3]!;
    expect(confirmed).toMatchObject({ content: 'vi sim', authorId: alice.id });
    expect(confirmed.pending).toBeUndefined();

    bob.close();
  });
});
