// Drives the test build of the desktop host (velicor-host-probe): it prints
// JSON lines about windows and answers commands on standard input. Pages are
// reached through the same bridge object the app uses.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endingProblem, ending, sanitizerReport, type Ending } from './exitCheck';
import { buildDir, repoRoot } from './harness';

export interface WindowState {
  label: string;
  visible: boolean;
  active: boolean;
  minimized: boolean;
  maximized: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  title: string;
  winId: string;
}

export interface HostState {
  windows: WindowState[];
  tray: { tooltip: string; visible: boolean; x: number; y: number; width: number; height: number };
  active: string | null;
  /** Whether the host sees a system tray on the display. */
  trayAvailable: boolean;
  /** Entries of an open menu (tray or right-click); "-" for a separator. */
  popup: Array<{ text: string; enabled: boolean } | '-'>;
}

export interface BridgeReply {
  ok: boolean;
  value?: unknown;
  error?: string;
}

type Line = Record<string, unknown>;

/** Folder of the host binaries: the chosen build folder, else any that has them. */
export function hostBinDir(): string {
  const candidates = [
    join(buildDir(), 'host'),
    ...['build/ci', 'build/dev', 'build/host'].map((p) => join(repoRoot, p, 'host')),
  ];
  return candidates.find((d) => existsSync(join(d, 'velicor-host-probe'))) ?? candidates[0];
}

export function hostEnv(dataHome: string): NodeJS.ProcessEnv {
  return {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: dataHome,
    // Chromium's own allocator pairs trip ASan's mismatch check at exit; our
    // code is still checked for everything else, and stop() fails a test on
    // any report. Leak checking stays off here: the embedded Chromium keeps
    // its process-wide singletons alive to exit on purpose, and fontconfig,
    // GLib and Qt's plugin caches do the same, so every run would report
    // leaks outside our code.
    // Options given from outside still apply after ours.
    ASAN_OPTIONS: [
      'detect_leaks=0:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0',
      process.env.ASAN_OPTIONS,
    ]
      .filter(Boolean)
      .join(':'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    // Links handed to the system browser go nowhere during tests.
    BROWSER: 'true',
    // Without a session bus libdbus forks a launcher from a threaded
    // process, which can deadlock under the sanitizers; point it at nothing.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/velicor-test-bus',
  };
}

export class HostProbe {
  readonly lines: Line[] = [];
  readonly stderr: string[] = [];
  private waiters: Array<{ match: (l: Line) => boolean; resolve: (l: Line) => void }> = [];
  private nextId = 1;
  private exited: Promise<number | null>;
  private end: Promise<Ending>;

  private constructor(
    private readonly child: ChildProcess,
    readonly dataHome: string,
    private readonly ownsDataHome = true,
  ) {
    let buf = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      buf += chunk.toString();
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const raw = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        if (!raw.startsWith('{')) continue;
        let line: Line;
        try {
          line = JSON.parse(raw) as Line;
        } catch {
          continue;
        }
        this.lines.push(line);
        this.waiters = this.waiters.filter((w) => {
          if (!w.match(line)) return true;
          w.resolve(line);
          return false;
        });
      }
    });
    child.stderr!.on('data', (chunk: Buffer) => this.stderr.push(chunk.toString()));
    this.exited = new Promise((res) => child.once('exit', (code) => res(code)));
    this.end = ending(child);
  }

  /** `dataHome`: a data folder the caller owns and removes (shared by several launches). */
  /** `binary`: another build of the probe (an installed copy) instead of the build folder's. */
  static async start(
    extraEnv: NodeJS.ProcessEnv = {},
    opts: { dataHome?: string; binary?: string } = {},
  ): Promise<HostProbe> {
    const dataHome = opts.dataHome ?? mkdtempSync(join(tmpdir(), 'velicor-host-'));
    const child = spawn(opts.binary ?? join(hostBinDir(), 'velicor-host-probe'), [], {
      env: { ...hostEnv(dataHome), ...extraEnv },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const probe = new HostProbe(child, dataHome, !opts.dataHome);
    try {
      // A host that dies while starting fails at once, with what it printed.
      const died = probe.exited.then((code) => {
        throw new Error(
          `velicor-host-probe exited with ${code} while starting:\n${probe.stderr.join('').slice(-4000)}`,
        );
      });
      await Promise.race([probe.waitFor((l) => l.event === 'loaded' && l.label === 'main', 100_000), died]);
    } catch (e) {
      child.kill('SIGKILL');
      if (!opts.dataHome) rmSync(dataHome, { recursive: true, force: true });
      throw e;
    }
    return probe;
  }

  /** Bridge commands the host accepts, read from its own table. */
  async commands(): Promise<string[]> {
    return (await this.request({ cmd: 'commands' })).names as string[];
  }

  /** Chooses an entry of the open menu by its text, as a click would; false when there is none. */
  async popupTrigger(text: string): Promise<boolean> {
    return (await this.request({ cmd: 'popup-trigger', text })).done === true;
  }

  /** Ends the host the way a crash does: no clean-up runs. */
  async kill(): Promise<void> {
    if (this.alive) this.child.kill('SIGKILL');
    await this.exited;
  }

  /** Resolves with the first line (already seen or coming) that matches. */
  waitFor(match: (l: Line) => boolean, timeoutMs = 20_000, fromIndex = 0): Promise<Line> {
    const seen = this.lines.slice(fromIndex).find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () =>
          reject(
            new Error(
              `host probe: no matching line in ${timeoutMs} ms\n${this.stderr.join('').slice(-2000)}`,
            ),
          ),
        timeoutMs,
      );
      this.waiters.push({
        match,
        resolve: (l) => {
          clearTimeout(timer);
          resolve(l);
        },
      });
    });
  }

  private async request(cmd: Line): Promise<Line> {
    const id = this.nextId++;
    const reply = this.waitFor((l) => l.id === id && typeof l.reply === 'string');
    this.child.stdin!.write(JSON.stringify({ ...cmd, id }) + '\n');
    return reply;
  }

  async state(): Promise<HostState> {
    return (await this.request({ cmd: 'state' })) as unknown as HostState;
  }

  window(state: HostState, label: string): WindowState | undefined {
    return state.windows.find((w) => w.label === label);
  }

  /** Runs a script in a window's page and returns its (synchronous) value. */
  async eval(label: string, js: string): Promise<unknown> {
    const r = await this.request({ cmd: 'eval', label, js });
    if (r.error) throw new Error(String(r.error));
    return r.value;
  }

  /**
   * Calls the host bridge from inside a page, exactly as the page app does,
   * and waits for the answer.
   */
  async invoke(label: string, command: string, args: Record<string, unknown> = {}): Promise<BridgeReply> {
    const key = `r${this.nextId++}`;
    await this.eval(
      label,
      `(() => {
        const w = window;
        w.__probe = w.__probe || { replies: {}, events: [] };
        const go = (host) => host.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}, (r) => { w.__probe.replies[${JSON.stringify(key)}] = JSON.stringify(r); });
        if (w.__probe.host) go(w.__probe.host);
        else new QWebChannel(qt.webChannelTransport, (ch) => {
          w.__probe.host = ch.objects.host;
          ch.objects.host.hostEvent.connect((e) => w.__probe.events.push(JSON.stringify(e)));
          go(ch.objects.host);
        });
        return true;
      })()`,
    );
    const raw = await this.poll(label, `window.__probe && window.__probe.replies[${JSON.stringify(key)}]`);
    return JSON.parse(String(raw)) as BridgeReply;
  }

  /** Host events the page received since its probe channel opened. */
  async events(label: string): Promise<Array<{ name: string; payload: Record<string, unknown> }>> {
    const raw = (await this.eval(
      label,
      'JSON.stringify((window.__probe && window.__probe.events) || [])',
    )) as string;
    return (JSON.parse(raw) as string[]).map((e) => JSON.parse(e));
  }

  /** Re-evaluates `js` until it gives a truthy value. */
  async poll(label: string, js: string, timeoutMs = 15_000): Promise<unknown> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.eval(label, js);
      if (v) return v;
      if (Date.now() > deadline) throw new Error(`host probe: ${js} stayed false`);
      await sleep(50);
    }
  }

  /** Re-reads the host state until `pred` holds. */
  async until(pred: (s: HostState) => boolean, timeoutMs = 15_000): Promise<HostState> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const s = await this.state();
      if (pred(s)) return s;
      if (Date.now() > deadline) throw new Error(`host probe: state never matched: ${JSON.stringify(s)}`);
      await sleep(50);
    }
  }

  /** Exit code once the process has ended on its own. */
  exitCode(): Promise<number | null> {
    return this.exited;
  }

  /** Number of lines seen so far, for waitFor's `fromIndex`. */
  get lineCount(): number {
    return this.lines.length;
  }

  /**
   * Quits a program this one handed over to (an update's new version): it
   * inherited the standard pipes, so it reads the same commands and its
   * output ends when it does. Resolves with the rest of standard error.
   */
  async quitSuccessor(timeoutMs = 15_000): Promise<string> {
    const closed = new Promise<void>((res) => this.child.stdout!.once('close', () => res()));
    this.child.stdin!.write(JSON.stringify({ cmd: 'quit' }) + '\n');
    await Promise.race([closed, sleep(timeoutMs)]);
    return this.stderr.join('');
  }

  get alive(): boolean {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  /**
   * Quits the host and rejects when it did not end with code 0 in time or
   * printed a sanitizer report. A host that already ended is only checked
   * for a report: its test judges that exit itself.
   */
  async stop(): Promise<void> {
    const onItsOwn = !this.alive;
    let slow = false;
    if (!onItsOwn) {
      this.child.stdin!.write(JSON.stringify({ cmd: 'quit' }) + '\n');
      const timer = setTimeout(() => {
        slow = true;
        this.child.kill('SIGKILL');
      }, 10_000);
      await this.exited;
      clearTimeout(timer);
    }
    // The rest of stderr, unless a leftover helper process holds the pipe open.
    const end = await Promise.race([
      this.end,
      sleep(5_000).then(() => ({ code: this.child.exitCode, signal: this.child.signalCode })),
    ]);
    if (this.ownsDataHome) rmSync(this.dataHome, { recursive: true, force: true });
    const output = this.stderr.join('');
    const what = 'velicor-host-probe';
    const problem = onItsOwn
      ? sanitizerReport(output) && `${what} printed a sanitizer report:\n${sanitizerReport(output)}`
      : slow
        ? `${what} did not quit within 10 s:\n${output.slice(-4000)}`
        : endingProblem(what, end, output);
    if (problem) throw new Error(problem);
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

export function xdotool(...args: string[]): string {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

/** Ids of the visible X windows (xdotool exits non-zero when there are none). */
export function visibleWindows(): string[] {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

/** Waits for a visible window that is not among `before`, such as a menu just opened. */
export async function newVisibleWindow(before: string[], timeoutMs = 10_000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const added = visibleWindows().find((w) => !before.includes(w));
    if (added) return added;
    if (Date.now() > deadline) throw new Error('no new window appeared');
    await sleep(50);
  }
}
