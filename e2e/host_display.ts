// A private X display for host tests that need a desktop unlike the shared
// one: Xvfb with a window manager, and a system tray only when asked for.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { sleep } from './host_probe';

async function until(what: string, ok: () => boolean, timeoutMs = 15_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!ok()) {
    if (Date.now() > deadline) throw new Error(`display: ${what} did not happen in ${timeoutMs} ms`);
    await sleep(50);
  }
}

export class PrivateDisplay {
  private tray: ChildProcess | undefined;

  private constructor(
    readonly display: string,
    private readonly server: ChildProcess,
    private readonly wm: ChildProcess,
  ) {}

  static async start(): Promise<PrivateDisplay> {
    let n = 150;
    while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
    const display = `:${n}`;
    const server = spawn('Xvfb', [display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: 'ignore',
    });
    await until('Xvfb start', () => existsSync(`/tmp/.X11-unix/X${n}`));
    const wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    const d = new PrivateDisplay(display, server, wm);
    // The window manager is up once it names itself on the root window.
    await until('openbox start', () =>
      /window id # 0x/.test(d.run('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')),
    );
    return d;
  }

  /** Runs an X client on this display; '' when it fails. */
  run(cmd: string, ...args: string[]): string {
    try {
      return execFileSync(cmd, args, {
        env: { ...process.env, DISPLAY: this.display },
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'ignore'],
      }).trim();
    } catch {
      return '';
    }
  }

  startTray(): void {
    this.tray = spawn(
      'trayer',
      ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--height', '24'],
      { env: { ...process.env, DISPLAY: this.display }, stdio: 'ignore' },
    );
  }

  async stopTray(): Promise<void> {
    const t = this.tray;
    this.tray = undefined;
    if (!t || t.exitCode !== null) return;
    const gone = new Promise((r) => t.once('exit', r));
    t.kill('SIGTERM');
    await gone;
  }

  async stop(): Promise<void> {
    await this.stopTray();
    for (const p of [this.wm, this.server]) {
      if (p.exitCode !== null || p.signalCode !== null) continue;
      const gone = new Promise((r) => p.once('exit', r));
      p.kill('SIGTERM');
      await gone;
    }
  }
}
