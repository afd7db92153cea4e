// Starts the real processes end-to-end tests run against: the backend binary
// on a free loopback port with a fresh database, the LiveKit media server in
// development mode, and Debian's Chromium through playwright-core.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ending, endingProblem, type Ending } from './exitCheck';
import { freshDatabase, postgresEnv } from './postgres';

export const repoRoot = resolve(import.meta.dirname, '..');

/** Build folder holding the C++ binaries (CI uses the sanitizer build). */
export function buildDir(): string {
  if (process.env.VELICOR_BUILD_DIR) return process.env.VELICOR_BUILD_DIR;
  for (const p of ['build/ci', 'build/dev']) {
    if (existsSync(join(repoRoot, p, 'server', 'velicor-server'))) return join(repoRoot, p);
  }
  return join(repoRoot, 'build/ci');
}

/** A free loopback port; with `port`, that port when it is free (else rejects). */
export function freePort(port = 0): Promise<number> {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(port, '127.0.0.1', () => {
      const addr = s.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      s.close(() => res(port));
    });
  });
}

export function waitForLine(
  child: ChildProcess,
  pattern: RegExp,
  what: string,
  timeoutMs = 20_000,
): Promise<string> {
  return new Promise((res, rej) => {
    let buf = '';
    const timer = setTimeout(
      () => rej(new Error(`${what} did not start in ${timeoutMs} ms:\n${buf}`)),
      timeoutMs,
    );
    const onData = (chunk: Buffer) => {
      buf += chunk.toString();
      const m = buf.match(pattern);
      if (m) {
        clearTimeout(timer);
        res(m[0]);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      rej(new Error(`${what} exited with ${signal ?? `code ${code}`} while starting:\n${buf}`));
    });
  });
}

export interface Backend {
  url: string; // http://127.0.0.1:PORT
  wsUrl: string; // ws://127.0.0.1:PORT/gateway
  port: number;
  dataDir: string;
  /** The running process's id; undefined while stopped. */
  readonly pid: number | undefined;
  /**
   * Ends the process (SIGTERM by default; SIGKILL to simulate a crash) and
   * rejects when it ended otherwise than asked (a crash, a non-zero exit) or
   * printed a sanitizer report, leaks included.
   */
  stop(signal?: NodeJS.Signals): Promise<void>;
  /** Stops as `stop()` does, then starts the same binary again on the same port and database. */
  restart(): Promise<void>;
}

export interface BackendOptions {
  livekit?: LiveKit;
  webRoot?: string;
  extraArgs?: string[];
  /** A fixed port, for clients that cannot be told another one. */
  port?: number;
}

export async function startBackend(opts: BackendOptions = {}): Promise<Backend> {
  const bin = join(buildDir(), 'server', 'velicor-server');
  const dataDir = mkdtempSync(join(tmpdir(), 'velicor-e2e-'));
  const port = opts.port ?? (await freePort());
  let child: ChildProcess | undefined;
  let end: Promise<Ending> | undefined;
  // Everything this launch printed, read to the end of its pipes: a
  // sanitizer report comes last, at exit.
  let output = '';
  const args = [
    '--listen',
    `127.0.0.1:${port}`,
    '--db',
    // With a PostgreSQL cluster running (e2e/postgres.ts), a database of its own there.
    process.env[postgresEnv] ? freshDatabase(process.env[postgresEnv]) : join(dataDir, 'velicor.db'),
    '--media-dir',
    join(dataDir, 'media'),
    '--web-root',
    opts.webRoot ?? join(repoRoot, 'dist'),
    '--livekit-url',
    opts.livekit?.url ?? 'ws://127.0.0.1:7880',
    ...(opts.extraArgs ?? []),
  ];
  const env = {
    ...process.env,
    VELICOR_LIVEKIT_KEY: opts.livekit?.key ?? 'devkey',
    VELICOR_LIVEKIT_SECRET: opts.livekit?.secret ?? 'secret',
    // The sanitizer build checks for leaks when the backend exits; options
    // given from outside still apply after ours.
    ASAN_OPTIONS: ['detect_leaks=1', process.env.ASAN_OPTIONS].filter(Boolean).join(':'),
  };
  const launch = async () => {
    output = '';
    const c = spawn(bin, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    child = c;
    end = ending(c);
    const keep = (chunk: Buffer) => {
      output += chunk.toString();
      if (output.length > 4_000_000) output = output.slice(-2_000_000);
    };
    c.stdout?.on('data', keep);
    c.stderr?.on('data', keep);
    // A crash between tests shows up at once in the log; stop() fails the file on it.
    c.once('exit', (code, signal) => {
      if (child === c)
        console.error(`velicor-server (port ${port}) ended unasked: ${signal ?? `exit code ${code}`}`);
    });
    await waitForLine(c, /listening on https?:\/\/\S+/, 'velicor-server');
  };
  const stop = async (signal: NodeJS.Signals = 'SIGTERM') => {
    const c = child;
    const e = end;
    child = undefined;
    end = undefined;
    if (!c || !e) return;
    const onItsOwn = c.exitCode !== null || c.signalCode !== null;
    let slow = false;
    if (!onItsOwn) c.kill(signal);
    const timer = setTimeout(() => {
      slow = true;
      c.kill('SIGKILL');
    }, 20_000);
    const result = await e.finally(() => clearTimeout(timer));
    const what = `velicor-server (port ${port})`;
    let problem = endingProblem(what, result, output, onItsOwn ? undefined : signal);
    if (onItsOwn) {
      const how = result.signal ?? `exit code ${result.code}`;
      problem = `${what} ended on its own (${how}) while the test ran${problem ? `; ${problem.slice(what.length + 1)}` : ''}`;
    } else if (slow) problem = `${what} did not end within 20 s of ${signal}:\n${output.slice(-4000)}`;
    if (problem) throw new Error(problem);
  };
  await launch();
  return {
    url: `http://127.0.0.1:${port}`,
    wsUrl: `ws://127.0.0.1:${port}/gateway`,
    port,
    dataDir,
    get pid() {
      return child?.pid;
    },
    stop: async (signal) => {
      await stop(signal);
    },
    restart: async () => {
      await stop();
      await launch();
    },
  };
}

export function removeDataDir(b: Backend) {
  rmSync(b.dataDir, { recursive: true, force: true });
}

/** Stops `b` when it got started and removes its data even when the stop fails. */
export async function stopBackend(b: Backend | undefined): Promise<void> {
  if (!b) return;
  try {
    await b.stop();
  } finally {
    removeDataDir(b);
  }
}

export interface LiveKit {
  url: string;
  key: string;
  secret: string;
  stop(): Promise<void>;
}

/**
 * LiveKit in development mode (key "devkey", secret "secret") on loopback.
 * Ports are found free and then handed over, so another process can take one
 * in between; a start that fails is tried again on fresh ports.
 */
export async function startLiveKit(): Promise<LiveKit> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await launchLiveKit();
    } catch (err) {
      if (attempt >= 3) throw err;
    }
  }
}

async function launchLiveKit(): Promise<LiveKit> {
  const bin = join(repoRoot, '.tools', 'bin', 'livekit-server');
  const port = await freePort();
  const rtcPort = await freePort();
  const udpPort = await freePort();
  // Media must be advertised on loopback too (the default is the machine's
  // outside address, which a loopback-bound server does not answer on), and
  // each instance gets its own UDP port so parallel runs do not collide.
  const child = spawn(
    bin,
    [
      '--dev',
      '--bind',
      '127.0.0.1',
      '--node-ip',
      '127.0.0.1',
      '--port',
      String(port),
      '--rtc.tcp_port',
      String(rtcPort),
      '--udp-port',
      String(udpPort),
    ],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const stop = () =>
    new Promise<void>((res) => {
      if (child.exitCode !== null || child.signalCode !== null) return res();
      child.once('exit', () => res());
      child.kill('SIGTERM');
    });
  try {
    await waitForLine(child, /starting LiveKit server/, 'livekit-server');
    // The HTTP listener comes up right after the start line, unless its port was taken.
    for (let i = 0; ; i++) {
      if (child.exitCode !== null) throw new Error('livekit-server exited while starting');
      try {
        const r = await fetch(`http://127.0.0.1:${port}/`);
        if (r.status > 0) break;
      } catch {
        if (i >= 100) throw new Error('livekit-server never answered');
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  } catch (err) {
    await stop();
    throw err;
  }
  return { url: `ws://127.0.0.1:${port}`, key: 'devkey', secret: 'secret', stop };
}

/** Chromium flags that work on these machines (root, no GPU, closed network). */
export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
];

export async function launchChromium(extraArgs: string[] = []) {
  const { chromium } = await import('playwright-core');
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: [...chromiumArgs, ...extraArgs] });
}
