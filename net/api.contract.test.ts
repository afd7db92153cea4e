// The client spine against the real backend binary with a fresh database:
// the same api, session and gateway code the page runs, in Node with `ws` for
// the WebSocket and an in-memory localStorage.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { removeDataDir, startBackend, type Backend } from '../e2e/harness';
import { parts, skipWithout } from '../e2e/needs';
import type { ReadyPayload, ServerFrameOf } from '../model';
import { api, ApiError } from './api';
import { GatewayClient, type GatewayStatus, type SocketConstructor } from './gateway';
import { restoreSession, signInAndLoad, signInErrorText, signOutSteps, signUpAndLoad } from './session';
import { MemoryStorage } from './testSupport';
import { TokenStore } from './tokenStore';

async function waitFor<T>(
  what: string,
  probe: () => T | undefined | null | false,
  timeoutMs = 15_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe.skipIf(skipWithout(parts.backendBuild()))('client spine against the backend', () => {
  let backend: Backend;
  let gateway: GatewayClient | undefined;
  const email = 'ana.souza@example.com';
  const password = 'senha-secreta-1';

  beforeAll(async () => {
    vi.stubGlobal('localStorage', new MemoryStorage());
    backend = await startBackend();
    vi.stubEnv('VITE_API_BASE', backend.url);
  });

  afterAll(async () => {
    gateway?.stop();
    await backend?.stop();
    if (backend) removeDataDir(backend);
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  it('signs up, adopts the token and loads the bootstrap', async () => {
    const boot = await signUpAndLoad(`  ${email} `, password, () => api.bootstrap());
    expect(TokenStore.get()).toBeTruthy();
    expect(boot.user.name).toBe('ana.souza');
    expect(boot.servers).toEqual([]);
    expect(boot.dms).toEqual([]);
    expect(boot.friends).toEqual({ friends: [], incoming: [], outgoing: [] });
  });

  it('refuses a second account for the same e-mail and a wrong password with the screen texts', async () => {
    const before = TokenStore.get();
    const dup = await api.signUp('ana', email, password).catch((e: unknown) => e);
    expect(dup).toBeInstanceOf(ApiError);
    expect(signInErrorText(dup)).toBe('Este e-mail já tem uma conta. Tente entrar.');

    const wrong = await api.signIn(email, 'nao-e-esta').catch((e: unknown) => e);
    expect(wrong).toBeInstanceOf(ApiError);
    expect(signInErrorText(wrong)).toBe('E-mail ou senha incorretos.');
    expect(TokenStore.get()).toBe(before);
  });

  it('signs in with a new token, restores the session with it, and reads the account e-mail', async () => {
    const old = TokenStore.get();
    const boot = await signInAndLoad(email, password, () => api.bootstrap());
    expect(boot.user.name).toBe('ana.souza');
    expect(TokenStore.get()).toBeTruthy();
    expect(TokenStore.get()).not.toBe(old);

    const outcome = await restoreSession(() => api.bootstrap());
    expect(outcome.kind).toBe('restored');
    await expect(api.getSessionEmail()).resolves.toBe(email);
  });

  it('a token the backend does not know is cleared at restore (401)', async () => {
    const good = TokenStore.get() as string;
    TokenStore.set('not-a-real-token');
    const outcome = await restoreSession(() => api.bootstrap());
    expect(outcome).toMatchObject({ kind: 'rejected', error: { status: 401 } });
    expect(TokenStore.get()).toBeNull();
    TokenStore.set(good);
  });

  it('sends no Authorization without a token and gets a 401 ApiError', async () => {
    const good = TokenStore.get() as string;
    TokenStore.clear();
    await expect(api.bootstrap()).rejects.toMatchObject({ status: 401 });
    TokenStore.set(good);
  });

  it('connects the gateway, confirms a sent message with its nonce, and reconnects after a restart', async () => {
    const server = await api.createServer('  Turma  ');
    expect(server.name).toBe('Turma');
    const channel =
      server.textChannels[0] ?? (await api.createChannel(server.id, 'text', 'geral')).textChannels[0];
    expect(channel).toBeDefined();
    const channelId = channel!.id;

    const statuses: GatewayStatus[] = [];
    const readies: ReadyPayload[] = [];
    const messages: ServerFrameOf<'message:new'>['d'][] = [];
    gateway = new GatewayClient({
      WebSocket: WebSocket as unknown as SocketConstructor,
      url: () => backend.wsUrl,
    });
    gateway.on('status', (s) => statuses.push(s));
    gateway.on('ready', (r) => readies.push(r));
    gateway.on('message', (m) => messages.push(m));
    gateway.start();

    await waitFor('ready', () => readies.length === 1);
    expect(gateway.isReady).toBe(true);
    expect(readies[0]!.user.name).toBe('ana.souza');
    expect(readies[0]!.servers.map((s) => s.id)).toContain(server.id);
    expect(readies[0]!.heartbeatIntervalMs).toBeGreaterThan(0);
    await waitFor('first pong', () => gateway!.wsRttMs >= 1);

    const nonce = crypto.randomUUID();
    expect(gateway.send({ t: 'message:send', d: { channelId, content: 'oi, pessoal', nonce } })).toBe(true);
    const confirmed = await waitFor('confirmation', () => messages.find((m) => m.nonce === nonce));
    expect(confirmed.message).toMatchObject({ channelId, content: 'oi, pessoal' });
    const page = await api.fetchMessages(channelId);
    expect(page.messages.map((m) => m.id)).toContain(confirmed.message.id);

    await backend.restart();
    await waitFor('offline after the restart', () => statuses.includes('offline'));
    await waitFor('ready after the restart', () => readies.length === 2, 20_000);
    expect(gateway.isReady).toBe(true);

    const again = crypto.randomUUID();
    expect(gateway.send({ t: 'message:send', d: { channelId, content: 'voltei', nonce: again } })).toBe(true);
    await waitFor('confirmation after the restart', () => messages.find((m) => m.nonce === again));
  });

  it('signs out: gateway stopped, backend told, token cleared and no longer accepted', async () => {
    const token = TokenStore.get() as string;
    await signOutSteps({ stopGateway: () => gateway?.stop() });
    expect(gateway?.status).toBe('offline');
    expect(TokenStore.get()).toBeNull();
    TokenStore.set(token);
    await expect(api.bootstrap()).rejects.toMatchObject({ status: 401 });
    TokenStore.clear();
  });
});
