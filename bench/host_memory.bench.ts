// Desktop host memory: the proportional memory (PSS) of the shipped binary's
// whole process tree (the host and every web engine helper it started),
// signed in and idle, with the overlay open, and in a call, each read 10 s
// after the state is reached. Real backend and media server on loopback, a
// private X display. The page is driven through the web engine's remote
// debugging port, which this bench turns on for its own launches only.
// Prints figures; asserts nothing. Needs the host build and a page build.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { DESKTOP_API_BASE } from '../net/config';
import { freePort } from '../e2e/harness';
import { PrivateDisplay } from '../e2e/host_display';
import { hostBinDir, hostEnv, sleep } from '../e2e/host_probe';
import { serverWithRoom, signUp, VoiceWorld } from '../e2e/voice_helpers';

const RUNS = Number(process.env.HOST_BENCH_RUNS ?? 3);
const SETTLE_MS = Number(process.env.HOST_BENCH_SETTLE_MS ?? 10_000);
const TARGETS = { idle: 240, overlay: undefined, call: 290 } as const;
type StateName = keyof typeof TARGETS;

const binary = process.env.HOST_BENCH_BINARY ?? join(hostBinDir(), 'velicor');
const desktopPort = Number(new URL(DESKTOP_API_BASE).port);
if (!existsSync(binary)) {
  console.log(`host memory: skipped, ${binary} not built`);
  process.exit(0);
}
if (
  !(await freePort(desktopPort).then(
    () => true,
    () => false,
  ))
) {
  console.log(`host memory: skipped, port ${desktopPort} (the desktop build's backend) is taken`);
  process.exit(0);
}

/** Sum of Pss over a process and all its descendants, in MB. */
function treePss(root: number): number {
  const all: number[] = [];
  const todo = [root];
  while (todo.length > 0 && all.length < 256) {
    const p = todo.shift()!;
    all.push(p);
    let tasks: string[];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      continue; // ended meanwhile
    }
    for (const t of tasks) {
      const kids = readText(`/proc/${p}/task/${t}/children`).trim();
      if (kids) todo.push(...kids.split(/\s+/).map(Number));
    }
  }
  let kb = 0;
  for (const p of all) kb += Number(/^Pss:\s+(\d+)/m.exec(readText(`/proc/${p}/smaps_rollup`))?.[1] ?? 0);
  return kb / 1024;
}
function readText(path: string): string {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}
/** One page of the host, reached through the remote debugging protocol. */
class PageSession {
  private nextId = 1;
  private constructor(
    private readonly ws: WebSocket,
    readonly id: string,
  ) {}

  /**
   * Opens the page target: the main window's when `notId` is not given (it
   * is the only page then), else the first other page (the overlay has the
   * same address and is told apart by its target id).
   */
  static async open(port: number, notId?: string, timeoutMs = 30_000): Promise<PageSession> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const targets = (await fetch(`http://127.0.0.1:${port}/json/list`)
        .then((r) => r.json())
        .catch(() => [])) as Array<{ id: string; type: string; webSocketDebuggerUrl?: string }>;
      const t = targets.find((x) => x.type === 'page' && x.webSocketDebuggerUrl && x.id !== notId);
      if (t) {
        const ws = new WebSocket(t.webSocketDebuggerUrl!);
        await new Promise((res, rej) => ws.once('open', res).once('error', rej));
        return new PageSession(ws, t.id);
      }
      if (Date.now() > deadline) throw new Error(notId ? 'no overlay page to debug' : 'no page to debug');
      await sleep(200);
    }
  }

  eval(expression: string): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((res, rej) => {
      const onMessage = (raw: WebSocket.RawData) => {
        const msg = JSON.parse(String(raw)) as {
          id?: number;
          result?: { result?: { value?: unknown }; exceptionDetails?: { text: string } };
        };
        if (msg.id !== id) return;
        this.ws.off('message', onMessage);
        if (msg.result?.exceptionDetails) rej(new Error(msg.result.exceptionDetails.text));
        else res(msg.result?.result?.value);
      };
      this.ws.on('message', onMessage);
      this.ws.send(
        JSON.stringify({
          id,
          method: 'Runtime.evaluate',
          params: { expression, returnByValue: true, awaitPromise: true },
        }),
      );
    });
  }

  async until(expression: string, timeoutMs = 30_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (!(await this.eval(expression).catch(() => false))) {
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
      await sleep(200);
    }
  }

  close(): void {
    this.ws.close();
  }
}

const roomButton = (name: string) =>
  `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(name)})`;
const toggleOverlay =
  'new Promise((r) => new QWebChannel(qt.webChannelTransport, (c) => c.objects.host.invoke("toggle_overlay", {}, () => r(1))))';

const figures: Record<StateName, number[]> = { idle: [], overlay: [], call: [] };
const world = new VoiceWorld('velicor-host-bench-');
const display = await PrivateDisplay.start();
let host: ChildProcess | undefined;
try {
  const backend = await world.start(desktopPort);
  const sara = await signUp(backend, 'Sara');
  const { roomName } = await serverWithRoom(backend, sara, []);
  for (let run = 0; run < RUNS; run++) {
    const dataHome = mkdtempSync(join(tmpdir(), 'velicor-host-bench-data-'));
    const debugPort = await freePort();
    host = spawn(binary, [], {
      env: {
        ...hostEnv(dataHome),
        DISPLAY: display.display,
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
        // No microphone on this machine: Chromium's fake one stands in.
        QTWEBENGINE_CHROMIUM_FLAGS: [
          '--use-fake-device-for-media-stream',
          process.env.QTWEBENGINE_CHROMIUM_FLAGS,
        ]
          .filter(Boolean)
          .join(' '),
      },
      stdio: 'ignore',
    });
    const pid = host.pid!;
    try {
      let main = await PageSession.open(debugPort);
      await main.until(`document.readyState === 'complete'`);
      await main.eval(
        `localStorage.setItem('vorna.token', ${JSON.stringify(sara.token)}); location.reload(); 1`,
      );
      main.close();
      await sleep(1000);
      main = await PageSession.open(debugPort);
      await main.until(`!!${roomButton(roomName)}`);
      await sleep(SETTLE_MS);
      figures.idle.push(treePss(pid));

      await main.eval(toggleOverlay);
      const overlay = await PageSession.open(debugPort, main.id);
      await overlay.until(`document.readyState === 'complete'`);
      overlay.close();
      await sleep(SETTLE_MS);
      figures.overlay.push(treePss(pid));
      await main.eval(toggleOverlay);

      await main.eval(`${roomButton(roomName)}.click(); 1`);
      await main.until(`document.body.innerText.includes('Voz conectada')`);
      await sleep(SETTLE_MS);
      figures.call.push(treePss(pid));
      main.close();
    } catch (e) {
      console.log(`run ${run + 1}: ${(e as Error).message}`);
    } finally {
      host.kill('SIGTERM');
      await new Promise((r) => host!.once('exit', r));
      host = undefined;
      rmSync(dataHome, { recursive: true, force: true });
    }
  }
} finally {
  host?.kill('SIGKILL');
  await display.stop();
  await world.stop();
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(
  `desktop host memory (${RUNS} runs, ${binary}, PSS of the whole process tree ${SETTLE_MS / 1000} s after each state)`,
);
const labels: Record<StateName, string> = {
  idle: 'signed in, idle',
  overlay: 'with the overlay',
  call: 'in a call',
};
for (const s of Object.keys(TARGETS) as StateName[]) {
  const xs = figures[s];
  const m = median(xs);
  const target = TARGETS[s];
  console.log(
    `  ${labels[s].padEnd(18)} ${m === undefined ? 'no figure' : `median ${m.toFixed(0)} MB`}, runs ${xs.map((x) => x.toFixed(0)).join(' / ')}${target ? `   target < ${target} MB` : ''}`,
  );
}
