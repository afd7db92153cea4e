// The backend run out of file descriptors: its accept loop pauses instead of
// retrying at once, so a starved server stays nearly idle, and it serves again
// (health, sign-in, the gateway) as soon as connections close.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect, type Socket } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { GatewayConn } from './gateway_helpers';
import { startBackend, stopBackend, type Backend } from './harness';

let b: Backend | undefined;
let held: Socket[] = [];
afterEach(async () => {
  for (const s of held) s.destroy();
  held = [];
  await stopBackend(b);
  b = undefined;
});

const openDescriptors = (pid: number) => readdirSync(`/proc/${pid}/fd`).length;
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

/** CPU time the process used so far, in seconds (user and system, every thread). */
function cpuSeconds(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // Fields after the command name, which may itself hold spaces: state is the first, utime the 12th.
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

/** The process's descriptor count once it held still for half a second. */
async function steadyDescriptors(pid: number): Promise<number> {
  let last = -1;
  for (let same = 0, i = 0; same < 5 && i < 100; i++) {
    const n = openDescriptors(pid);
    same = n === last ? same + 1 : 0;
    last = n;
    await new Promise((r) => setTimeout(r, 100));
  }
  return last;
}

/** A TCP connection the kernel completed; the server may not have taken it yet. */
function tcpConnection(port: number): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

/**
 * One request on a connection of its own (fetch would reuse a connection the
 * server accepted before, which proves nothing here); null when no answer came
 * within `timeoutMs`.
 */
function freshRequest(port: number, method: string, path: string, body?: unknown, timeoutMs = 10_000) {
  return new Promise<Answer | null>((resolve) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const req = request(
      {
        host: '127.0.0.1',
        port,
        method,
        path,
        agent: false,
        headers: text === undefined ? {} : { 'Content-Type': 'application/json' },
      },
      (res) => {
        let data = '';
        res.on('data', (c) => (data += c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: data }));
      },
    );
    req.setTimeout(timeoutMs, () => {
      req.destroy();
      resolve(null);
    });
    req.on('error', () => resolve(null));
    req.end(text);
  });
}

describe('out of file descriptors', () => {
  it('pauses accepting without spinning while starved, then serves again', async () => {
    const backend = await startBackend();
    b = backend;
    const pid = backend.pid!;
    const account = { name: 'Ana', email: `ana-fd-${process.pid}@exemplo.com`, password: 'senha-forte-123' };
    expect((await freshRequest(backend.port, 'POST', '/api/auth/sign-up/email', account))?.status).toBe(200);
    // A connection the server ends on a read error, as it will end the held ones
    // below. Besides, the sanitizer build checks object types through a pipe the
    // first time it meets them: without a free descriptor it would take a sound
    // object for a broken one, so the types met on these paths are met here first.
    (await tcpConnection(backend.port)).destroy();
    const settled = await steadyDescriptors(pid);

    // A descriptor limit a little above what the started server holds. Only the
    // soft limit moves, and everything above it comes back with the sockets, so
    // the sanitizers' own files and the leak check at exit find descriptors.
    const limit = settled + 32;
    execFileSync('prlimit', ['--pid', String(pid), `--nofile=${limit}:`]);

    // A few more connections than the server can take: the kernel completes
    // them all, the server accepts until it has no descriptor left.
    for (let i = 0; i < 44; i++) held.push(await tcpConnection(backend.port));
    await expect.poll(() => openDescriptors(pid), { timeout: 10_000 }).toBeGreaterThanOrEqual(limit - 1);
    expect(await freshRequest(backend.port, 'GET', '/healthz', undefined, 1000)).toBeNull();

    // Starved, the accept loop waits between attempts; one retrying at once
    // would take a whole core. The bound is generous so a busy machine cannot
    // make this flaky.
    const windowSeconds = 3;
    const before = cpuSeconds(pid);
    await new Promise((r) => setTimeout(r, windowSeconds * 1000));
    const share = (cpuSeconds(pid) - before) / windowSeconds;
    console.log(`starved backend used ${(share * 100).toFixed(1)} % of a core over ${windowSeconds} s`);
    expect(share).toBeLessThan(0.25);

    for (const s of held) s.destroy();
    held = [];
    await expect
      .poll(async () => (await freshRequest(backend.port, 'GET', '/healthz', undefined, 2000))?.status, {
        timeout: 15_000,
      })
      .toBe(200);
    const metrics = await freshRequest(backend.port, 'GET', '/metrics');
    expect(metrics?.body).toMatch(/velicor_accept_backoffs_total [1-9]/);

    const signIn = await freshRequest(backend.port, 'POST', '/api/auth/sign-in/email', {
      email: account.email,
      password: account.password,
    });
    expect(signIn?.status).toBe(200);
    const token = String(signIn?.headers['set-auth-token'] ?? '');
    expect(token).not.toBe('');
    const { conn, ready } = await GatewayConn.signIn(backend, { id: '', name: account.name, token });
    expect((ready.user as { name: string }).name).toBe('Ana');
    conn.close();
    await expect.poll(() => openDescriptors(pid), { timeout: 10_000 }).toBeLessThanOrEqual(settled + 1);
  });
});
