// Who may create an account, and sign-in limits that count real clients
// behind the reverse proxy. On a server with "--registration invite" the
// sign-up form asks for an invite code: without one the backend refuses, with
// one the new account lands in that server. Behind Caddy (the deploy/ site
// under a throw-away local authority) the backend trusts Caddy's forwarded
// address, so ten failed sign-ins from one client block that client only.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildDir,
  freePort,
  launchChromium,
  removeDataDir,
  repoRoot,
  startBackend,
  type Backend,
} from './harness';
import { onPath, parts, skipWithout } from './needs';
import { shot } from './ui_helpers';
import { restClient, signUp as restSignUp } from './voice_helpers';

describe.skipIf(skipWithout({ ...parts.backendBuild(), ...parts.pageBuild(), ...parts.chromium() }))(
  'sign-up on an invite-only server',
  () => {
    let backend: Backend | undefined;
    let browser: Browser | undefined;
    let invite: string;
    let serverName: string;

    beforeAll(async () => {
      // The first account comes from the admin command, as on a real closed start.
      backend = await startBackend({ extraArgs: ['--registration', 'invite'] });
      const rest = restClient(backend);
      const refused = await fetch(`${backend.url}/api/auth/sign-up/email`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ name: 'x', email: 'x@exemplo.com', password: 'senha-forte-123' }),
      });
      expect(refused.status).toBe(403);
      const owner = addUserWithCommand(backend, 'dona@exemplo.com');
      const signedIn = await rest('/api/auth/sign-in/email', null, {
        email: 'dona@exemplo.com',
        password: owner,
      });
      serverName = 'Clube';
      const created = await rest<{ inviteCode: string }>('/servers', signedIn.token, { name: serverName });
      invite = created.data.inviteCode;
      browser = await launchChromium();
    }, 60_000);

    afterAll(async () => {
      await browser?.close();
      if (backend) {
        await backend.stop();
        removeDataDir(backend);
      }
    });

    it('tells the client its policy', async () => {
      const info = (await (await fetch(`${backend!.url}/api/info`)).json()) as Record<string, unknown>;
      expect(info).toMatchObject({ service: 'velicor', registration: 'invite' });
      expect(typeof info.version).toBe('string');
    });

    it('refuses a sign-up without a valid code and lands one with the code in that server', async () => {
      const page = await browser!.newPage();
      await page.goto(backend!.url + '/');
      await page.getByRole('button', { name: 'Criar conta' }).click();
      const code = page.getByRole('textbox', { name: 'Código de convite' });
      await code.waitFor();
      await page.getByRole('textbox', { name: 'E-mail' }).fill('bia@exemplo.com');
      await page.getByLabel('Senha').fill('senha-muito-boa');
      await code.fill('naoexiste1');
      await page.getByRole('button', { name: 'Criar conta' }).click();
      await expect
        .poll(() => page.getByRole('alert').textContent())
        .toBe('Convite não encontrado. Confira o código.');
      await shot(page, 'registration-invite-refused');

      await code.fill(invite);
      await page.getByRole('button', { name: 'Criar conta' }).click();
      await page
        .getByRole('navigation', { name: 'Servidores' })
        .getByRole('button', { name: serverName })
        .waitFor();
      await page.close();
    });

    it('refuses the same sign-up sent without a code, in Portuguese', async () => {
      const res = await fetch(`${backend!.url}/api/auth/sign-up/email`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ name: 'c', email: 'caio@exemplo.com', password: 'senha-forte-123' }),
      });
      expect(res.status).toBe(403);
      expect(await res.json()).toMatchObject({
        error: { code: 'invite_required', message: expect.stringContaining('convite') },
      });
    });
  },
);

/** Runs `velicor-server user add` on the backend's database; returns the one-time password. */
function addUserWithCommand(backend: Backend, email: string): string {
  const out = execFileSync(
    join(buildDir(), 'server', 'velicor-server'),
    ['--db', join(backend.dataDir, 'velicor.db'), 'user', 'add', email],
    { encoding: 'utf8', env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=1' } },
  );
  const m = /one-time password: (\S+)/.exec(out);
  if (!m) throw new Error(`no password in: ${out}`);
  return m[1]!;
}

interface Answer {
  status: number;
  body: string;
}

describe.skipIf(skipWithout({ ...parts.backendBuild(), caddy: onPath('caddy') }))(
  'sign-in limits behind Caddy',
  () => {
    let work: string;
    let backend: Backend | undefined;
    let caddy: ChildProcess | undefined;
    let httpsPort: number;
    let rootCa: string;

    beforeAll(async () => {
      work = mkdtempSync(join(tmpdir(), 'velicor-caddy-'));
      backend = await startBackend({
        extraArgs: ['--trusted-proxy', '127.0.0.1', '--sign-in-failures-per-address', '10'],
      });
      await restSignUp(backend, 'Rui');
      httpsPort = await freePort();
      const httpPort = await freePort();
      writeFileSync(
        join(work, 'Caddyfile'),
        `{
	admin off
	local_certs
	skip_install_trust
	default_bind 127.0.0.1
	http_port ${httpPort}
	https_port ${httpsPort}
	storage file_system ${join(work, 'data')}
}
import ${join(repoRoot, 'deploy', 'Caddyfile')}
`,
      );
      const c = spawn('caddy', ['run', '--config', join(work, 'Caddyfile'), '--adapter', 'caddyfile'], {
        env: {
          ...process.env,
          HOME: work,
          VELICOR_DOMAIN: `velicor.test:${httpsPort}`,
          VELICOR_UPSTREAM: `127.0.0.1:${backend.port}`,
        },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      caddy = c;
      await new Promise<void>((res, rej) => {
        let log = '';
        const onData = (chunk: Buffer) => {
          log += chunk.toString();
          if (log.includes('"serving initial configuration"')) res();
        };
        c.stdout?.on('data', onData);
        c.stderr?.on('data', onData);
        c.once('exit', (code) => rej(new Error(`caddy exited with ${code}:\n${log}`)));
      });
      rootCa = readFileSync(join(work, 'data', 'pki', 'authorities', 'local', 'root.crt'), 'utf8');
    }, 60_000);

    afterAll(async () => {
      if (caddy && caddy.exitCode === null) {
        const gone = new Promise((r) => caddy!.once('exit', r));
        caddy.kill('SIGTERM');
        await gone;
      }
      if (backend) {
        await backend.stop();
        removeDataDir(backend);
      }
      rmSync(work, { recursive: true, force: true });
    });

    /** A sign-in through Caddy from `from` (a loopback source address), with a made-up forwarded-for. */
    function signIn(from: string, email: string, password: string): Promise<Answer> {
      const body = JSON.stringify({ email, password });
      return new Promise((res, rej) => {
        const req = request(
          {
            host: '127.0.0.1',
            port: httpsPort,
            servername: 'velicor.test',
            localAddress: from,
            ca: rootCa,
            method: 'POST',
            path: '/api/auth/sign-in/email',
            headers: {
              host: `velicor.test:${httpsPort}`,
              'content-type': 'application/json',
              'content-length': Buffer.byteLength(body),
              // Caddy replaces what the client claims with the address it saw.
              'x-forwarded-for': '198.51.100.77',
            },
          },
          (r) => {
            let text = '';
            r.on('data', (c: Buffer) => (text += c.toString()));
            r.on('end', () => res({ status: r.statusCode ?? 0, body: text }));
          },
        );
        req.once('error', rej);
        req.end(body);
      });
    }

    it('blocks the client that failed ten times and not another one', async () => {
      const statuses: number[] = [];
      // Different e-mails, so only the per-address count can add up.
      for (let i = 0; i < 10; i++)
        statuses.push((await signIn('127.0.0.3', `ninguem${i}@exemplo.com`, 'senha-errada-1')).status);
      expect(statuses).toEqual(Array(10).fill(401));
      const blocked = await signIn('127.0.0.3', 'rui@exemplo.com', 'senha-forte-123');
      expect(blocked.status).toBe(429);
      const other = await signIn('127.0.0.4', 'rui@exemplo.com', 'senha-forte-123');
      expect(other.status).toBe(200);
    });
  },
);
