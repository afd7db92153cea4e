// Shared pieces of the voice end-to-end tests: page probes for what reaches
// the speakers and what video arrives, the backend accounts, and a spoken
// test signal for fake microphones.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { expect } from 'vitest';
import {
  launchChromium,
  removeDataDir,
  repoRoot,
  startBackend,
  startLiveKit,
  type Backend,
  type LiveKit,
} from './harness';

export interface Account {
  id: string;
  name: string;
  token: string;
}

/** Page-side probes: every audio path into the speakers, every peer connection. */
export const PROBES = `
(() => {
  window.__probes = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (dest, ...rest) {
    if (dest instanceof AudioDestinationNode) {
      let probe = dest.context.__probe;
      if (!probe) {
        probe = dest.context.createAnalyser();
        probe.fftSize = 2048;
        dest.context.__probe = probe;
        window.__probes.push(probe);
      }
      connect.call(this, probe);
    }
    return connect.call(this, dest, ...rest);
  };
  window.__pcs = [];
  const PC = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends PC {
    constructor(...a) { super(...a); window.__pcs.push(this); }
  };
})();
`;

/** Loudest output RMS seen over `ms` milliseconds. */
export function outputLevel(page: Page, ms = 2500): Promise<number> {
  return page.evaluate(async (ms) => {
    const w = window as unknown as { __probes: AnalyserNode[] };
    const buf = new Float32Array(2048);
    let max = 0;
    const end = performance.now() + ms;
    while (performance.now() < end) {
      for (const a of w.__probes) {
        a.getFloatTimeDomainData(buf);
        let s = 0;
        for (const v of buf) s += v * v;
        max = Math.max(max, Math.sqrt(s / buf.length));
      }
      await new Promise((r) => setTimeout(r, 40));
    }
    return max;
  }, ms);
}

/** Decoded frames of received video across the page's connections. */
export function receivedVideoFrames(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const w = window as unknown as { __pcs: RTCPeerConnection[] };
    let frames = 0;
    for (const pc of w.__pcs) {
      if (pc.connectionState === 'closed') continue;
      const stats = await pc.getStats();
      stats.forEach((s: { type?: string; kind?: string; framesDecoded?: number }) => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') frames += s.framesDecoded ?? 0;
      });
    }
    return frames;
  });
}

/**
 * Audio RTP packets across the page's open connections: received
 * (`inbound`) or sent (`outbound`). Growing while the speakers are silent, it
 * shows the silence is chosen, not a connection that carries nothing.
 */
export function audioPackets(page: Page, direction: 'inbound' | 'outbound'): Promise<number> {
  return page.evaluate(async (direction) => {
    const w = window as unknown as { __pcs: RTCPeerConnection[] };
    let packets = 0;
    for (const pc of w.__pcs) {
      if (pc.connectionState === 'closed') continue;
      const stats = await pc.getStats();
      stats.forEach((s: { type?: string; kind?: string; packetsReceived?: number; packetsSent?: number }) => {
        if (s.kind !== 'audio') return;
        if (direction === 'inbound' && s.type === 'inbound-rtp') packets += s.packetsReceived ?? 0;
        if (direction === 'outbound' && s.type === 'outbound-rtp') packets += s.packetsSent ?? 0;
      });
    }
    return packets;
  }, direction);
}

/**
 * Waits for the page's speakers to fall silent, then checks they stay silent
 * over a whole measuring window while audio keeps arriving: the positive
 * control that tells a muted output from a connection that died.
 */
export async function expectSilentWhileReceiving(page: Page): Promise<void> {
  const settled = await poll(
    () => outputLevel(page, 500),
    (v) => v < 0.0005,
    10_000,
  );
  expect(settled).toBeLessThan(0.0005);
  const before = await audioPackets(page, 'inbound');
  expect(await outputLevel(page)).toBeLessThan(0.0005);
  expect(await audioPackets(page, 'inbound')).toBeGreaterThan(before + 20);
}

export async function poll<T>(fn: () => Promise<T>, ok: (v: T) => boolean, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let v = await fn();
  while (!ok(v) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 250));
    v = await fn();
  }
  return v;
}

/**
 * What one voice test file runs against: a scratch folder holding the built page
 * app, LiveKit, the backend serving that app, and the browsers opened on it.
 * `stop()` undoes whatever part of `start()` got done, so a failed start leaves nothing behind.
 */
export class VoiceWorld {
  readonly work: string;
  readonly browsers: Browser[] = [];
  private lk?: LiveKit;
  private server?: Backend;

  constructor(prefix: string) {
    this.work = mkdtempSync(join(tmpdir(), prefix));
  }

  async start(port?: number): Promise<Backend> {
    const webRoot = join(this.work, 'web');
    buildWeb(webRoot);
    this.lk = await startLiveKit();
    this.server = await startBackend({ livekit: this.lk, webRoot, ...(port && { port }) });
    return this.server;
  }

  /** Cleans up everything, then rejects if the backend ended badly. */
  async stop(): Promise<void> {
    for (const b of this.browsers) await b.close().catch(() => undefined);
    try {
      await this.server?.stop();
    } finally {
      await this.lk?.stop();
      if (this.server) removeDataDir(this.server);
      rmSync(this.work, { recursive: true, force: true });
    }
  }
}

/** Builds the page app into `dir` (the backend serves it as its web root). */
export function buildWeb(dir: string): void {
  execFileSync('npx', ['vite', 'build', '--outDir', dir, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: repoRoot,
    stdio: 'pipe',
  });
}

/** A 48 kHz mono WAV of continuous Portuguese speech (Chromium loops it), scaled by `gain`. */
export function makeSpeech(dir: string, gain = 1): string {
  const raw = join(dir, 'speech-raw.wav');
  const speech = join(dir, `speech-${gain}.wav`);
  const words =
    'Olá pessoal, estou falando na sala de voz. Um dois três quatro cinco seis sete oito nove dez. ';
  execFileSync('espeak-ng', ['-v', 'pt-br', '-s', '160', '-w', raw, words.repeat(6)]);
  execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', speech, 'vol', String(gain)]);
  return speech;
}

export function restClient(backend: Backend) {
  return async function rest<T>(
    path: string,
    token: string | null,
    body?: unknown,
  ): Promise<{ data: T; token: string | null }> {
    const res = await fetch(`${backend.url}${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return { data: (text ? JSON.parse(text) : null) as T, token: res.headers.get('set-auth-token') };
  };
}

export async function signUp(backend: Backend, name: string): Promise<Account> {
  const rest = restClient(backend);
  const email = `${name.toLowerCase()}@exemplo.com`;
  const { token } = await rest('/api/auth/sign-up/email', null, { name, email, password: 'senha-forte-123' });
  const boot = await rest<{ user: { id: string } }>('/bootstrap', token);
  return { id: boot.data.user.id, name, token: token! };
}

/** Sara's server with the others joined; returns its id and first voice room. */
export async function serverWithRoom(
  backend: Backend,
  owner: Account,
  others: Account[],
): Promise<{ serverId: string; roomName: string }> {
  const rest = restClient(backend);
  const created = await rest<{
    id: string;
    inviteCode: string;
    voiceRooms: Array<{ id: string; name: string }>;
  }>('/servers', owner.token, { name: 'Amigos' });
  for (const a of others) await rest('/servers/join', a.token, { inviteCode: created.data.inviteCode });
  return { serverId: created.data.id, roomName: created.data.voiceRooms[0]!.name };
}

/** Opens the app signed in as `account`, with extra preferences preset. */
export async function openApp(
  backend: Backend,
  browsers: Browser[],
  account: Account,
  extraArgs: string[] = [],
  prefs: Record<string, string> = {},
): Promise<Page> {
  const browser = await launchChromium(extraArgs);
  browsers.push(browser);
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const seed = { 'vorna.token': account.token, ...prefs };
  await context.addInitScript(
    `for (const [k, v] of Object.entries(${JSON.stringify(seed)})) if (localStorage.getItem(k) === null || k === 'vorna.token') localStorage.setItem(k, v);`,
  );
  await context.addInitScript(PROBES);
  const page = await context.newPage();
  await page.goto(backend.url);
  return page;
}

export const tileOf = (page: Page, kind: 'camera' | 'stream', who: Account) =>
  page.locator(`[data-testid="${kind}-tile-${who.id}"]`);
