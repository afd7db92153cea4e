// Voice figures: the microphone pipeline's cost per 128-frame block on the
// audio thread (gate alone, RNNoise + gate) as a share of the 2.67 ms a block
// lasts at 48 kHz, rendered offline in headless Chromium through the real
// worklets; and the time from pressing a voice room to being connected, on
// loopback with the real backend and LiveKit.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import {
  buildDir,
  launchChromium,
  removeDataDir,
  repoRoot,
  startBackend,
  startLiveKit,
} from '../e2e/harness';
import { openApp, serverWithRoom, signUp } from '../e2e/voice_helpers';

const BLOCK_MS = (128 / 48000) * 1000;
const work = mkdtempSync(join(tmpdir(), 'velicor-voice-bench-'));
const web = join(work, 'web');
execFileSync('npx', ['vite', 'build', '--outDir', web, '--emptyOutDir', '--logLevel', 'warn'], {
  cwd: repoRoot,
  stdio: 'pipe',
});

async function pipelineCost(): Promise<void> {
  const types: Record<string, string> = { '.js': 'text/javascript', '.html': 'text/html' };
  const http = createServer((req, res) => {
    const path = join(web, decodeURIComponent((req.url ?? '/').split('?')[0]!));
    if (!path.startsWith(web) || !existsSync(path) || !extname(path)) {
      res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>');
      return;
    }
    res
      .writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' })
      .end(readFileSync(path));
  });
  await new Promise<void>((r) => http.listen(0, '127.0.0.1', r));
  const port = (http.address() as { port: number }).port;
  const assets = readdirSync(join(web, 'assets'));
  const pick = (prefix: string) => `assets/${assets.find((f) => f.startsWith(prefix))}`;
  const browser = await launchChromium();
  const page = await browser.newPage();
  // tsx keeps function names with a helper the page does not have.
  await page.addInitScript('globalThis.__name = (f) => f;');
  await page.goto(`http://127.0.0.1:${port}/`);
  const seconds = 30;
  const result = await page.evaluate(
    async ({ gate, rnWorklet, builds, seconds }) => {
      const compile = (url: string) =>
        new Promise<ArrayBuffer>((res, rej) => {
          const x = new XMLHttpRequest();
          x.open('GET', url);
          x.responseType = 'arraybuffer';
          x.onload = () => res(x.response as ArrayBuffer);
          x.onerror = rej;
          x.send();
        }).then((bytes) => WebAssembly.compile(bytes));
      const modules = { simd: await compile(builds.simd), plain: await compile(builds.plain) };
      const frames = 48000 * seconds;
      const input = new Float32Array(frames);
      for (let n = 0; n < frames; n++)
        input[n] = 0.2 * Math.sin((2 * Math.PI * 220 * n) / 48000) + 0.02 * (Math.random() * 2 - 1);
      async function render(rnnoise: WebAssembly.Module | null, withGate: boolean): Promise<number> {
        const ctx = new OfflineAudioContext(1, frames, 48000);
        await ctx.audioWorklet.addModule(gate);
        await ctx.audioWorklet.addModule(rnWorklet);
        const buf = ctx.createBuffer(1, frames, 48000);
        buf.copyToChannel(input, 0);
        const src = ctx.createBufferSource();
        src.buffer = buf;
        let prev: AudioNode = src;
        if (rnnoise) {
          const rn = new AudioWorkletNode(ctx, 'vorna-rnnoise', {
            numberOfInputs: 1,
            numberOfOutputs: 1,
            outputChannelCount: [1],
            processorOptions: { module: rnnoise },
          });
          prev.connect(rn);
          prev = rn;
        }
        if (withGate) {
          const g = new AudioWorkletNode(ctx, 'vorna-gate', {
            numberOfInputs: 1,
            numberOfOutputs: 1,
            outputChannelCount: [1],
          });
          g.port.postMessage({ mode: 'auto' });
          prev.connect(g);
          prev = g;
        }
        prev.connect(ctx.destination);
        src.start();
        const t0 = performance.now();
        await ctx.startRendering();
        return performance.now() - t0;
      }
      const base = await render(null, false);
      const gateOnly = await render(null, true);
      const simd = await render(modules.simd, true);
      const plain = await render(modules.plain, true);
      return { blocks: frames / 128, base, gateOnly, simd, plain };
    },
    {
      gate: pick('gateWorklet'),
      rnWorklet: pick('rnnoiseWorklet'),
      builds: { simd: pick('rnnoise_simd-'), plain: pick('rnnoise-') },
      seconds,
    },
  );
  await browser.close();
  http.close();
  const per = (ms: number) => (ms - result.base) / result.blocks;
  const line = (name: string, ms: number) =>
    console.log(
      `${name.padEnd(24)} ${(per(ms) * 1000).toFixed(1).padStart(7)} µs/block  ${((per(ms) / BLOCK_MS) * 100).toFixed(2).padStart(6)} % of the ${BLOCK_MS.toFixed(2)} ms budget`,
    );
  console.log(
    `mic pipeline, ${seconds} s of audio rendered offline (${result.blocks} blocks), empty graph subtracted:`,
  );
  line('gate', result.gateOnly);
  line('RNNoise (SIMD) + gate', result.simd);
  line('RNNoise (plain) + gate', result.plain);
}

async function joinTime(): Promise<void> {
  if (
    !existsSync(join(buildDir(), 'server', 'velicor-server')) ||
    !existsSync(join(repoRoot, '.tools', 'bin', 'livekit-server'))
  ) {
    console.log('join time: skipped (backend or LiveKit binary missing)');
    return;
  }
  const lk = await startLiveKit();
  const backend = await startBackend({ livekit: lk, webRoot: web });
  const browsers: Awaited<ReturnType<typeof launchChromium>>[] = [];
  try {
    const sara = await signUp(backend, 'Sara');
    const { roomName } = await serverWithRoom(backend, sara, []);
    const configs: Array<[string, Record<string, string>]> = [
      [
        'plain capture',
        { 'vorna.noiseMode': 'browser', 'vorna.micGate': '{"mode":"off","thresholdDb":-50}' },
      ],
      [
        'RNNoise + auto gate',
        { 'vorna.noiseMode': 'rnnoise', 'vorna.micGate': '{"mode":"auto","thresholdDb":-50}' },
      ],
    ];
    for (const [label, prefs] of configs) {
      // A fresh browser per configuration, so its first join is a cold one.
      const page = await openApp(backend, browsers, sara, [], prefs);
      // Timed inside the page, from the press to the first paint of the
      // connected line, so the driver's own overhead stays out of the figure.
      await page.evaluate(() => {
        const w = globalThis as unknown as { pressedAt: number; joinMs: number };
        addEventListener('pointerdown', () => ((w.pressedAt = performance.now()), (w.joinMs = 0)), true);
        new MutationObserver(() => {
          if (w.pressedAt && !w.joinMs && document.body.innerText.includes('Voz conectada'))
            w.joinMs = performance.now() - w.pressedAt;
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      const samples: number[] = [];
      for (let i = 0; i < 8; i++) {
        await page.getByRole('button', { name: roomName, exact: true }).click();
        await page.getByText(/^Voz conectada/).waitFor({ timeout: 30_000 });
        samples.push(
          Math.round(await page.evaluate(() => (globalThis as unknown as { joinMs: number }).joinMs)),
        );
        await page.getByRole('button', { name: 'Sair da sala', exact: true }).click();
        await page.getByText(/^Voz conectada/).waitFor({ state: 'detached', timeout: 30_000 });
      }
      const sorted = [...samples].sort((a, b) => a - b);
      console.log(
        `join on loopback, ${label} (press → "Voz conectada" shown, timed in the page), ${samples.length} joins: first ${samples[0]} ms, median ${sorted[Math.floor(sorted.length / 2)]} ms, max ${sorted[sorted.length - 1]} ms`,
      );
      await page.context().browser()?.close();
    }
  } finally {
    for (const b of browsers) await b.close().catch(() => undefined);
    await backend.stop();
    await lk.stop();
    removeDataDir(backend);
  }
}

try {
  await pipelineCost();
  await joinTime();
} finally {
  rmSync(work, { recursive: true, force: true });
}
