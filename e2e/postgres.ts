// Debian's PostgreSQL server for end-to-end runs: a throw-away cluster in a
// temporary folder, on a private loopback port, trusting only local logins.
// The server refuses to run as root, so under root it runs as `nobody` in a
// folder that user owns. Each backend started while it runs gets a database of
// its own (see harness.ts), as each gets a fresh SQLite file otherwise.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort } from './harness';

export const pgBin = '/usr/lib/postgresql/15/bin';

/** Set while a cluster runs: the base URL (no database) the harness makes databases under. */
export const postgresEnv = 'VELICOR_E2E_POSTGRES';

export interface Postgres {
  /** postgres://velicor@127.0.0.1:PORT */
  baseUrl: string;
  stop(): Promise<void>;
}

function asUser(): { uid: number; gid: number } | undefined {
  if (process.getuid?.() !== 0) return undefined;
  const id = (flag: string) => Number(spawnSync('id', [flag, 'nobody'], { encoding: 'utf8' }).stdout.trim());
  return { uid: id('-u'), gid: id('-g') };
}

/** The command line, run as `nobody` when we are root. */
function command(bin: string, args: string[]): [string, string[]] {
  const path = join(pgBin, bin);
  return asUser() ? ['runuser', ['-u', 'nobody', '--', path, ...args]] : [path, args];
}

export async function startPostgres(): Promise<Postgres> {
  const dir = mkdtempSync(join(tmpdir(), 'velicor-pg-'));
  const owner = asUser();
  if (owner) chownSync(dir, owner.uid, owner.gid);
  chmodSync(dir, 0o700);
  const data = join(dir, 'data');
  const [initCmd, initArgs] = command('initdb', [
    '-D',
    data,
    '-U',
    'velicor',
    '--auth=trust',
    '--encoding=UTF8',
    '--locale=C.UTF-8',
    '--no-sync',
  ]);
  const init = spawnSync(initCmd, initArgs, { encoding: 'utf8' });
  if (init.status !== 0) throw new Error(`initdb failed:\n${init.stdout}${init.stderr}`);
  const port = await freePort();
  // Durability is pointless in a throw-away cluster; the socket folder is ours.
  const [cmd, args] = command('postgres', [
    '-D',
    data,
    '-h',
    '127.0.0.1',
    '-p',
    String(port),
    '-k',
    dir,
    '-c',
    'fsync=off',
    '-c',
    'synchronous_commit=off',
    '-c',
    'full_page_writes=off',
  ]);
  const child: ChildProcess = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  const keep = (b: Buffer) => {
    log = (log + b.toString()).slice(-20_000);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  const exited = new Promise<void>((res) => child.once('exit', () => res()));
  for (let i = 0; !/ready to accept connections/.test(log); i++) {
    if (child.exitCode !== null || i >= 200) {
      rmSync(dir, { recursive: true, force: true });
      throw new Error(`postgres did not start:\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    baseUrl: `postgres://velicor@127.0.0.1:${port}`,
    stop: async () => {
      // runuser does not pass signals on; the postmaster's own pid is in its file.
      const pidFile = join(data, 'postmaster.pid');
      const pid = existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8').split('\n')[0]) : 0;
      if (pid > 0) {
        try {
          process.kill(pid, 'SIGINT'); // fast shutdown: sessions end, nothing is kept anyway
        } catch {
          // already gone
        }
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

let databases = 0;

/** A new empty database in the running cluster; answers its URL. */
export function freshDatabase(baseUrl: string): string {
  const name = `velicor_${process.pid}_${++databases}`;
  const url = new URL(baseUrl);
  const made = spawnSync(
    join(pgBin, 'createdb'),
    ['-h', url.hostname, '-p', url.port, '-U', url.username, name],
    { encoding: 'utf8' },
  );
  if (made.status !== 0) throw new Error(`createdb failed: ${made.stderr}`);
  return `${baseUrl}/${name}`;
}

/** Runs trusted SQL of the test itself in a database of the cluster; answers psql's unaligned output. */
export function psql(databaseUrl: string, sql: string): string {
  const r = spawnSync(
    join(pgBin, 'psql'),
    ['-X', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-d', databaseUrl, '-c', sql],
    {
      encoding: 'utf8',
    },
  );
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  return r.stdout.trim();
}
