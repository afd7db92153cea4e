// The pieces of a Velicor cluster on one machine, started from the files in
// deploy/ as a host would start them: Caddy balancing several backend
// instances and several LiveKit nodes (deploy/Caddyfile.cluster), and LiveKit
// nodes sharing one Redis (deploy/livekit-cluster.yaml), each node on a
// loopback address of its own (127.0.0.1, 127.0.0.2, … as separate machines).
import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, repoRoot, waitForLine } from './harness';

/** Ends `child` with `signal` and waits for it (SIGKILL after 10 s). */
export function endProcess(child: ChildProcess, signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((res) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.once('exit', () => {
      clearTimeout(timer);
      res();
    });
    child.kill(signal);
  });
}

export interface Balancer {
  /** http://127.0.0.1:PORT, the one address clients use. */
  url: string;
  port: number;
  stop(): Promise<void>;
}

/**
 * Caddy serving deploy/Caddyfile.cluster on plain HTTP at a loopback port,
 * balancing `upstreams` (backend instances) and `liveKitUpstreams` (nodes),
 * both as HOST:PORT. `port` fixes the address (the backends are told it first).
 */
export async function startBalancer(
  upstreams: string[],
  liveKitUpstreams: string[],
  port?: number,
): Promise<Balancer> {
  const work = mkdtempSync(join(tmpdir(), 'velicor-balancer-'));
  const listen = port ?? (await freePort());
  const config = join(work, 'Caddyfile');
  // The host's own global options would go here; ours keep Caddy off the
  // machine's ports, its admin endpoint and its trust store.
  writeFileSync(
    config,
    `{
	admin off
	skip_install_trust
	default_bind 127.0.0.1
	http_port ${await freePort()}
	https_port ${await freePort()}
	storage file_system ${join(work, 'data')}
}
import ${join(repoRoot, 'deploy', 'Caddyfile.cluster')}
`,
  );
  const child = spawn('caddy', ['run', '--config', config, '--adapter', 'caddyfile'], {
    env: {
      ...process.env,
      HOME: work,
      VELICOR_DOMAIN: `http://127.0.0.1:${listen}`,
      VELICOR_UPSTREAMS: upstreams.join(' '),
      VELICOR_LIVEKIT_UPSTREAMS: liveKitUpstreams.join(' '),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stop = async () => {
    await endProcess(child);
    rmSync(work, { recursive: true, force: true });
  };
  try {
    await waitForLine(child, /"serving initial configuration"/, 'caddy');
  } catch (err) {
    await stop();
    throw err;
  }
  return { url: `http://127.0.0.1:${listen}`, port: listen, stop };
}

export interface LiveKitNode {
  /** ws://ADDRESS:PORT, the node's own signalling address (the balancer's upstream). */
  url: string;
  upstream: string;
  address: string;
  stop(signal?: NodeJS.Signals): Promise<void>;
}

export interface LiveKitCluster {
  nodes: LiveKitNode[];
  key: string;
  secret: string;
  stop(): Promise<void>;
}

/**
 * `count` LiveKit nodes on `redisAddress` (HOST:PORT), node i on 127.0.0.(i+1),
 * each with its own signalling, TCP and UDP ports (the variables the
 * configuration's comments name for several nodes on one machine). A fresh
 * key pair, given as a host gives it: LIVEKIT_KEYS.
 */
export async function startLiveKitCluster(redisAddress: string, count: number): Promise<LiveKitCluster> {
  const key = 'velicor';
  const secret = randomBytes(32).toString('hex');
  const nodes: LiveKitNode[] = [];
  const cluster: LiveKitCluster = {
    nodes,
    key,
    secret,
    stop: async () => {
      for (const n of nodes) await n.stop();
    },
  };
  try {
    for (let i = 0; i < count; i++)
      nodes.push(await startNode(redisAddress, `127.0.0.${i + 1}`, key, secret));
  } catch (err) {
    await cluster.stop();
    throw err;
  }
  return cluster;
}

async function startNode(redisAddress: string, address: string, key: string, secret: string) {
  const bin = join(repoRoot, '.tools', 'bin', 'livekit-server');
  const port = await freePort();
  const child = spawn(
    bin,
    [
      '--config',
      join(repoRoot, 'deploy', 'livekit-cluster.yaml'),
      '--redis-host',
      redisAddress,
      '--bind',
      address,
      '--node-ip',
      address,
      // One UDP port for all media of the node instead of the public range.
      '--udp-port',
      String(await freePort()),
    ],
    {
      env: {
        ...process.env,
        LIVEKIT_KEYS: `${key}: ${secret}`,
        LIVEKIT_PORT: String(port),
        LIVEKIT_RTC_TCP_PORT: String(await freePort()),
        // Loopback nodes have no outside address to look up and no relay to offer.
        LIVEKIT_RTC_USE_EXTERNAL_IP: 'false',
        LIVEKIT_TURN_ENABLED: 'false',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  const stop = (signal: NodeJS.Signals = 'SIGTERM') => endProcess(child, signal);
  try {
    await waitForLine(child, /starting LiveKit server/, `livekit-server on ${address}`);
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`http://${address}:${port}/`)).ok) break;
      } catch {
        if (i >= 100 || child.exitCode !== null)
          throw new Error(`livekit-server on ${address} never answered`);
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  } catch (err) {
    await stop();
    throw err;
  }
  return { url: `ws://${address}:${port}`, upstream: `${address}:${port}`, address, stop };
}
