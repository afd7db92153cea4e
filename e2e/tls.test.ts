// A server reached by name over TLS, as friends reach one on the Internet:
// the backend serves HTTPS and WSS itself on a second loopback address
// (127.0.0.2) with a certificate for "velicor.test" from a throw-away
// authority. Chromium and the desktop host resolve that name there and trust
// that authority through an NSS database in a private HOME. A browser signs up
// by typing the address, chats and joins voice; the desktop host signs in to
// the same server by typing its address.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:tls';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ADDRESS_TEXTS } from '../net/serverAddress';
import {
  buildDir,
  chromiumArgs,
  freePort,
  removeDataDir,
  startBackend,
  startLiveKit,
  type Backend,
  type LiveKit,
} from './harness';
import { HostProbe } from './host_probe';
import { parts, skipWithout } from './needs';
import { makeTestCa, signLeaf, type TestCa } from './tls_ca';
import { createServer, shot } from './ui_helpers';

const NAME = 'velicor.test';
const ADDRESS = '127.0.0.2';
const resolverRule = `--host-resolver-rules=MAP ${NAME} ${ADDRESS}`;

/** The certificate serial the server presents right now. */
function presentedSerial(port: number, ca: string): Promise<string> {
  return new Promise((res, rej) => {
    const s = connect({ host: ADDRESS, port, servername: NAME, ca }, () => {
      const serial = s.getPeerCertificate().serialNumber;
      s.end();
      res(serial);
    });
    s.once('error', rej);
  });
}

/** The backend the harness started on `port` (found by its command line). */
function listenerPid(port: number): number {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let args: string[];
    try {
      args = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
    } catch {
      continue;
    }
    if (args[0]?.endsWith('velicor-server') && args.includes(`${ADDRESS}:${port}`)) return Number(entry);
  }
  throw new Error(`no velicor-server on ${ADDRESS}:${port}`);
}

async function changeServer(page: Page, typed: string) {
  await page.getByRole('button', { name: 'Alterar' }).click();
  const field = page.getByRole('textbox', { name: 'Endereço do servidor' });
  await field.fill(typed);
  await page.getByRole('button', { name: 'Usar' }).click();
}

describe.skipIf(
  skipWithout({
    ...parts.backendBuild(),
    ...parts.pageBuild(),
    ...parts.liveKit(),
    ...parts.chromium(),
    openssl: existsSync('/usr/bin/openssl'),
    certutil: existsSync('/usr/bin/certutil'),
  }),
)('a server on its own name over TLS', () => {
  let work: string;
  let ca: TestCa;
  let lk: LiveKit | undefined;
  let backend: Backend | undefined;
  let browser: Browser | undefined;
  let port: number;
  let origin: string;

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'velicor-tls-'));
    ca = makeTestCa(join(work, 'ca'), NAME);
    lk = await startLiveKit();
    port = await freePort();
    origin = `https://${NAME}:${port}`;
    backend = await startBackend({
      livekit: lk,
      extraArgs: [
        '--listen',
        `${ADDRESS}:${port}`,
        '--tls-cert',
        ca.certFile,
        '--tls-key',
        ca.keyFile,
        '--public-url',
        origin,
      ],
    });
    const { chromium } = await import('playwright-core');
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [...chromiumArgs, resolverRule],
      env: { ...process.env, HOME: ca.home },
    });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    try {
      await backend?.stop();
    } finally {
      await lk?.stop();
      if (backend) removeDataDir(backend);
      rmSync(work, { recursive: true, force: true });
    }
  });

  it('speaks only modern TLS, with the certificate for its name', async () => {
    const serial = await presentedSerial(port, ca.caCert);
    expect(serial).toMatch(/^[0-9A-F]+$/);
    const old = spawnSync(
      'openssl',
      ['s_client', '-connect', `${ADDRESS}:${port}`, '-servername', NAME, '-tls1_1', '-brief'],
      { input: '', encoding: 'utf8', timeout: 10_000 },
    );
    expect(old.status).not.toBe(0);
    // Plain HTTP on the TLS port gets nothing usable back.
    await expect(fetch(`http://${ADDRESS}:${port}/api/info`)).rejects.toThrow();
  });

  it('refuses a plain-HTTP address off this machine and a wrong host, each with its text', async () => {
    const page = await browser!.newPage();
    await page.goto(origin + '/');
    await changeServer(page, `http://${NAME}:${port}`);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe(ADDRESS_TEXTS.insecure);
    // A name the certificate does not cover: the TLS check fails like an absent server.
    await page.getByRole('textbox', { name: 'Endereço do servidor' }).fill(`outro.test:${port}`);
    await page.getByRole('button', { name: 'Usar' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe(ADDRESS_TEXTS.unreachable);
    await shot(page, 'tls-wrong-host');
    await page.close();
  });

  it('signs up by typing the address, chats and joins voice', async () => {
    const context = await browser!.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    await page.goto(origin + '/');
    await changeServer(page, `${NAME}:${port}`);
    await page.getByText(`${NAME}:${port}`, { exact: true }).waitFor();
    await shot(page, 'tls-sign-in-server');
    await page.getByRole('button', { name: 'Criar conta' }).click();
    await page.getByRole('textbox', { name: 'E-mail' }).fill('ana@exemplo.com');
    await page.getByLabel('Senha').fill('senha-muito-boa');
    await page.getByRole('button', { name: 'Criar conta' }).click();
    await page.getByRole('navigation', { name: 'Servidores' }).waitFor();

    await createServer(page, 'Turma');
    const composer = page.getByRole('textbox', { name: 'Mensagem para #geral' });
    await composer.fill('oi, pelo TLS');
    await composer.press('Enter');
    await page.locator('.chat').getByText('oi, pelo TLS').waitFor();

    await page.getByRole('button', { name: 'Geral', exact: true }).click();
    // Connected through LiveKit: the room card offers to leave and shows Ana's own tile.
    await page.getByRole('button', { name: 'Sair da sala' }).waitFor({ timeout: 30_000 });
    await page.locator('[data-testid^="camera-tile-"]').first().waitFor();
    await shot(page, 'tls-voice');
    await context.close();
  });

  it('re-reads its certificate on SIGHUP without dropping the service', async () => {
    const before = await presentedSerial(port, ca.caCert);
    // A renewal: a new certificate for the same key, from the same authority.
    signLeaf(join(work, 'ca'), 'renewed.crt');
    writeFileSync(ca.certFile, readFileSync(join(work, 'ca', 'renewed.crt'), 'utf8') + ca.caCert);
    process.kill(listenerPid(port), 'SIGHUP');
    await expect.poll(() => presentedSerial(port, ca.caCert), { timeout: 10_000 }).not.toBe(before);

    // A broken renewal is refused and the served certificate stays.
    const now = await presentedSerial(port, ca.caCert);
    writeFileSync(ca.certFile, 'not a certificate');
    process.kill(listenerPid(port), 'SIGHUP');
    expect(await presentedSerial(port, ca.caCert)).toBe(now);
  });

  describe.skipIf(skipWithout({ ...parts.display() }))('the desktop host', () => {
    let host: HostProbe | undefined;
    afterAll(async () => {
      await host?.stop();
    });

    it('signs in to the same server by typing its address, and reaches that origin only', async () => {
      const setInput = (label: string, value: string) =>
        `(() => { const el = document.querySelector('input[aria-label=${JSON.stringify(label)}]');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, ${JSON.stringify(value)});
          el.dispatchEvent(new Event('input', { bubbles: true })); return true; })()`;
      const clickButton = (text: string) =>
        `(() => { const b = [...document.querySelectorAll('button')].find((x) => x.textContent === ${JSON.stringify(text)});
          if (!b || b.disabled) return false; b.click(); return true; })()`;
      // The host splits this variable at spaces outside double quotes.
      host = await HostProbe.start({ HOME: ca.home, QTWEBENGINE_CHROMIUM_FLAGS: `"${resolverRule}"` });
      await host.poll('main', clickButton('Alterar'), 30_000);
      await host.poll('main', setInput('Endereço do servidor', `${NAME}:${port}`));
      await host.poll('main', clickButton('Usar'));
      const shows = `${NAME}:${port}`;
      await host
        .poll('main', `document.body.innerText.includes(${JSON.stringify(shows)})`, 30_000)
        .catch(async (err: unknown) => {
          throw new Error(
            `${String(err)}; the page shows: ${String(await host!.eval('main', 'document.body.innerText'))}`,
          );
        });
      expect(await host.eval('main', `localStorage.getItem('vorna.server')`)).toBe(origin);

      await host.eval('main', setInput('E-mail', 'ana@exemplo.com'));
      await host.eval('main', setInput('Senha', 'senha-muito-boa'));
      await host.poll('main', clickButton('Entrar'));
      await host.poll('main', `!!document.querySelector('button[aria-label="Configurações"]')`, 30_000);
      // Ana's server from the browser is there: the same account on the same server.
      await host.poll('main', `!!document.querySelector('button.rail-server[aria-label="Turma"]')`);

      // The chosen origin is reachable from the page; the media server's own port is not.
      await host.eval(
        'main',
        `window.__reach = {}; for (const [k, u] of Object.entries(${JSON.stringify({
          server: `${origin}/api/info`,
          other: lk!.url.replace('ws:', 'http:') + '/',
        })})) fetch(u).then(() => (window.__reach[k] = 'ok'), () => (window.__reach[k] = 'blocked')); true`,
      );
      await host.poll('main', `window.__reach.server && window.__reach.other`);
      expect(JSON.parse(String(await host.eval('main', 'JSON.stringify(window.__reach)')))).toEqual({
        server: 'ok',
        other: 'blocked',
      });

      const prefs = join(host.dataHome, 'com.vorna.desktop', 'prefs.json');
      await expect
        .poll(() => (existsSync(prefs) ? JSON.parse(readFileSync(prefs, 'utf8'))['vorna.server'] : null))
        .toBe(origin);
    }, 120_000);
  });
});

describe.skipIf(skipWithout({ ...parts.backendBuild() }))('development media keys', () => {
  it.each([
    ['all interfaces', '0.0.0.0'],
    ['a LAN address', '192.0.2.10'],
  ])('are refused when listening on %s, with a clear message', (_label, address) => {
    const r = spawnSync(
      join(buildDir(), 'server', 'velicor-server'),
      ['--listen', `${address}:0`, '--db', ':memory:'],
      {
        env: { ...process.env, VELICOR_LIVEKIT_KEY: 'devkey', VELICOR_LIVEKIT_SECRET: 'secret' },
        encoding: 'utf8',
        timeout: 20_000,
      },
    );
    expect(r.status).toBe(2);
    expect(r.stderr).toMatch(/development LiveKit key/);
  });
});
