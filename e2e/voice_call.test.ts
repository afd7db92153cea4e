// Three real clients in one voice room on the real backend and LiveKit:
// Sara speaks (a synthesized voice file as her microphone), Marcos has the
// same voice but joins muted, Lia listens. Each runs in its own headless
// Chromium.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, launchChromium, removeDataDir, repoRoot, startBackend, startLiveKit, type Backend, type LiveKit } from './harness';

const serverBin = join(buildDir(), 'server', 'velicor-server');
const livekitBin = join(repoRoot, '.tools', 'bin', 'livekit-server');
const ready = existsSync(serverBin) && existsSync(livekitBin) && existsSync('/usr/bin/chromium');

interface Account {
  id: string;
  name: string;
  token: string;
}

/** Page-side probes: every audio path into the speakers, every peer connection. */
const PROBES = `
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
function outputLevel(page: Page, ms = 2500): Promise<number> {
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
function receivedVideoFrames(page: Page): Promise<number> {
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

async function poll<T>(fn: () => Promise<T>, ok: (v: T) => boolean, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let v = await fn();
  while (!ok(v) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 250));
    v = await fn();
  }
  return v;
}

describe.skipIf(!ready)('voice call between real clients', () => {
  let work: string;
  let lk: LiveKit;
  let backend: Backend;
  const browsers: Browser[] = [];
  let sara: Account, marcos: Account, lia: Account;
  let serverId: string;
  let roomName: string;
  let pS: Page, pM: Page, pL: Page;

  async function rest<T>(path: string, token: string | null, body?: unknown): Promise<{ data: T; token: string | null }> {
    const res = await fetch(`${backend.url}${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return { data: (text ? JSON.parse(text) : null) as T, token: res.headers.get('set-auth-token') };
  }

  async function signUp(name: string): Promise<Account> {
    const email = `${name.toLowerCase()}@exemplo.com`;
    const { token } = await rest('/api/auth/sign-up/email', null, { name, email, password: 'senha-forte-123' });
    const boot = await rest<{ user: { id: string } }>('/bootstrap', token);
    return { id: boot.data.user.id, name, token: token! };
  }

  async function open(account: Account, extraArgs: string[] = []): Promise<Page> {
    const browser = await launchChromium(extraArgs);
    browsers.push(browser);
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript(`localStorage.setItem('vorna.token', ${JSON.stringify(account.token)});`);
    await context.addInitScript(PROBES);
    const page = await context.newPage();
    await page.goto(backend.url);
    return page;
  }

  const tile = (page: Page, kind: 'camera' | 'stream', who: Account) => page.locator(`[data-testid="${kind}-tile-${who.id}"]`);

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'velicor-voice-'));
    const webRoot = join(work, 'web');
    execFileSync('npx', ['vite', 'build', '--outDir', webRoot, '--emptyOutDir', '--logLevel', 'warn'], { cwd: repoRoot, stdio: 'pipe' });
    const raw = join(work, 'speech-raw.wav');
    const speech = join(work, 'speech.wav');
    const words = 'Olá pessoal, estou falando na sala de voz. Um dois três quatro cinco seis sete oito nove dez. ';
    execFileSync('espeak-ng', ['-v', 'pt-br', '-s', '160', '-w', raw, words.repeat(6)]);
    execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', speech]);

    lk = await startLiveKit();
    backend = await startBackend({ livekit: lk, webRoot });
    sara = await signUp('Sara');
    marcos = await signUp('Marcos');
    lia = await signUp('Lia');
    const created = await rest<{ id: string; inviteCode: string; voiceRooms: Array<{ id: string; name: string }> }>('/servers', sara.token, { name: 'Amigos' });
    serverId = created.data.id;
    let rooms = created.data.voiceRooms;
    if (rooms.length === 0) {
      const withRoom = await rest<{ voiceRooms: Array<{ id: string; name: string }> }>(`/servers/${serverId}/channels`, sara.token, { kind: 'voice', name: 'Resenha', categoryId: null });
      rooms = withRoom.data.voiceRooms;
    }
    roomName = rooms[0]!.name;
    await rest('/servers/join', marcos.token, { inviteCode: created.data.inviteCode });
    await rest('/servers/join', lia.token, { inviteCode: created.data.inviteCode });

    pS = await open(sara, [`--use-file-for-fake-audio-capture=${speech}`]);
    pM = await open(marcos, [`--use-file-for-fake-audio-capture=${speech}`]);
    pL = await open(lia);
  }, 180_000);

  afterAll(async () => {
    for (const b of browsers) await b.close().catch(() => undefined);
    await backend?.stop();
    await lk?.stop();
    if (backend) removeDataDir(backend);
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('puts everyone in the room, Marcos joining muted', async () => {
    await pM.getByRole('button', { name: 'Mutar', exact: true }).click();
    for (const page of [pS, pM, pL]) await page.getByRole('button', { name: roomName, exact: true }).click();
    for (const page of [pS, pM, pL]) {
      for (const who of [sara, marcos, lia]) await expect.poll(() => tile(page, 'camera', who).count(), { timeout: 20_000 }).toBe(1);
    }
    await expect.poll(() => pM.getByRole('button', { name: 'Desmutar', exact: true }).count()).toBe(1);
  });

  it('rings the speaker and never the muted one', async () => {
    const ring = (page: Page, who: Account) => tile(page, 'camera', who).locator('[data-speaking="true"]').count();
    await expect.poll(() => ring(pL, sara), { timeout: 20_000 }).toBe(1);
    // Marcos's microphone plays the same speech: only the mute keeps him quiet.
    for (let i = 0; i < 12; i++) {
      expect(await ring(pS, marcos)).toBe(0);
      expect(await ring(pL, marcos)).toBe(0);
      await new Promise((r) => setTimeout(r, 250));
    }
  });

  it('plays Sara to Lia until Lia deafens, and again after', async () => {
    expect(await poll(() => outputLevel(pL), (v) => v > 0.005)).toBeGreaterThan(0.005);
    await pL.getByRole('button', { name: 'Ensurdecer', exact: true }).click();
    await new Promise((r) => setTimeout(r, 1000)); // let the cue and the fade end
    expect(await outputLevel(pL)).toBeLessThan(0.0005);
    await pL.getByRole('button', { name: 'Voltar a ouvir', exact: true }).click();
    expect(await poll(() => outputLevel(pL), (v) => v > 0.005)).toBeGreaterThan(0.005);
  });

  it('silences Sara alone with her volume at 0', async () => {
    await tile(pL, 'camera', sara).click({ button: 'right' });
    await pL.getByLabel('Volume de Sara').fill('0');
    await pL.keyboard.press('Escape');
    await new Promise((r) => setTimeout(r, 800));
    expect(await outputLevel(pL)).toBeLessThan(0.0005);
    await tile(pL, 'camera', sara).click({ button: 'right' });
    await pL.getByLabel('Volume de Sara').fill('100');
    await pL.keyboard.press('Escape');
    expect(await poll(() => outputLevel(pL), (v) => v > 0.005)).toBeGreaterThan(0.005);
  });

  it('delivers a screen share only to the viewer who clicks "Assistir"', async () => {
    await pS.getByRole('button', { name: 'Compartilhar tela', exact: true }).click();
    await pS.getByRole('button', { name: 'Transmitir', exact: true }).click();
    await expect.poll(() => tile(pM, 'stream', sara).count(), { timeout: 20_000 }).toBe(1);
    await tile(pM, 'stream', sara).getByRole('button', { name: 'Assistir', exact: true }).click();
    await expect.poll(() => tile(pM, 'stream', sara).getByTestId('stream-stats').count(), { timeout: 20_000 }).toBe(1);
    expect(await tile(pM, 'stream', sara).getByTestId('stream-stats').innerText()).toMatch(/^\d+p · \d+ FPS/);
    await expect.poll(() => tile(pS, 'stream', sara).getByTestId('viewer-count').innerText(), { timeout: 10_000 }).toContain('1');
    expect(await receivedVideoFrames(pM)).toBeGreaterThan(0);
    await expect.poll(() => tile(pL, 'stream', sara).getByRole('button', { name: 'Assistir', exact: true }).count()).toBe(1);
    expect(await receivedVideoFrames(pL)).toBe(0);
    await tile(pS, 'stream', sara).getByRole('button', { name: 'Parar', exact: true }).click();
    await expect.poll(() => tile(pM, 'stream', sara).count(), { timeout: 10_000 }).toBe(0);
  });

  it("obeys a moderator's mute and disconnect", async () => {
    await expect.poll(() => tile(pS, 'camera', lia).count(), { timeout: 10_000 }).toBe(1);
    await rest(`/servers/${serverId}/moderation`, sara.token, { targetId: lia.id, action: 'mute' });
    await expect.poll(() => pL.getByRole('button', { name: 'Desmutar', exact: true }).count(), { timeout: 10_000 }).toBe(1);
    await rest(`/servers/${serverId}/moderation`, sara.token, { targetId: lia.id, action: 'disconnect' });
    await expect.poll(() => pL.getByRole('button', { name: 'Entrar na sala', exact: true }).count(), { timeout: 10_000 }).toBe(1);
    await expect.poll(() => tile(pS, 'camera', lia).count(), { timeout: 10_000 }).toBe(0);
  });
});
