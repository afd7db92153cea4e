// Debian's Redis server for end-to-end runs: a throw-away folder, a private
// loopback port, nothing written to disk. Redis runs as root happily, but under
// root it runs as `nobody` like the PostgreSQL harness, so a test never leaves
// root-owned files behind or gets powers the real service would not have.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort } from './harness';

export const redisBin = '/usr/bin/redis-server';

/** For `skipWithout`: whether Debian's redis-server is installed. */
export const redisPart = () => ({ 'Redis (redis-server package)': existsSync(redisBin) });

export interface Redis {
  /** redis://127.0.0.1:PORT, what `--redis` takes. */
  url: string;
  port: number;
  /** Ends the server (an outage for the backends using it); `start()` brings it back on the same port. */
  stop(): Promise<void>;
  start(): Promise<void>;
  /** Stops it and removes its folder. */
  remove(): Promise<void>;
  /** Runs one command through redis-cli and answers its raw output (for checks of the tests themselves). */
  cli(...args: string[]): string;
}

function nobody(): { uid: number; gid: number } | undefined {
  if (process.getuid?.() !== 0) return undefined;
  const id = (flag: string) => Number(spawnSync('id', [flag, 'nobody'], { encoding: 'utf8' }).stdout.trim());
  return { uid: id('-u'), gid: id('-g') };
}

export async function startRedis(): Promise<Redis> {
  const dir = mkdtempSync(join(tmpdir(), 'velicor-redis-'));
  const owner = nobody();
  if (owner) chownSync(dir, owner.uid, owner.gid);
  const port = await freePort();
  let child: ChildProcess | undefined;
  let exited: Promise<void> = Promise.resolve();

  const start = async () => {
    // No snapshots, no append-only file: a test's state dies with the process.
    const args = [
      '--port',
      String(port),
      '--bind',
      '127.0.0.1',
      '--dir',
      dir,
      '--save',
      '',
      '--appendonly',
      'no',
      '--protected-mode',
      'yes',
      '--daemonize',
      'no',
    ];
    const c = owner
      ? spawn('runuser', ['-u', 'nobody', '--', redisBin, ...args], { stdio: ['ignore', 'pipe', 'pipe'] })
      : spawn(redisBin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    child = c;
    let log = '';
    const keep = (b: Buffer) => {
      log = (log + b.toString()).slice(-20_000);
    };
    c.stdout?.on('data', keep);
    c.stderr?.on('data', keep);
    exited = new Promise<void>((res) => c.once('exit', () => res()));
    for (let i = 0; !/Ready to accept connections/.test(log); i++) {
      if (c.exitCode !== null || i >= 200) throw new Error(`redis-server did not start:\n${log}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  };

  const stop = async () => {
    const c = child;
    child = undefined;
    if (!c || c.exitCode !== null) return;
    // runuser passes no signals on; SHUTDOWN NOSAVE ends the server itself.
    spawnSync('redis-cli', ['-p', String(port), 'shutdown', 'nosave'], { encoding: 'utf8' });
    const timer = setTimeout(() => c.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(timer);
  };

  try {
    await start();
  } catch (e) {
    await stop();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return {
    url: `redis://127.0.0.1:${port}`,
    port,
    stop,
    start,
    remove: async () => {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
    cli: (...args: string[]) => {
      const r = spawnSync('redis-cli', ['-p', String(port), ...args], { encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`redis-cli failed: ${r.stderr}`);
      return r.stdout.trim();
    },
  };
}
