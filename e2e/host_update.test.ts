// The desktop app updates itself. Version A, installed from its portable
// tarball, finds version B on the test backend's update channel (published
// with scripts/release.sh and a throw-away minisign key), offers "Atualizar
// para v…" in the title bar, downloads it showing the percentage, checks the
// signature and comes back as B, which "Sobre" confirms. A package altered
// after signing is never installed and A keeps running.
//
// A and B are the same test build of the host; only a small settings object
// differs (version, the channel's address, the key), so deriving B costs one
// compile and one link.
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DESKTOP_API_BASE } from '../net/config';
import { buildDir, freePort, removeDataDir, repoRoot, startBackend, type Backend } from './harness';
import { HostProbe } from './host_probe';
import { onPath, parts, skipWithout } from './needs';
import { signUp } from './voice_helpers';

const desktopPort = Number(new URL(DESKTOP_API_BASE).port);
const portFree = await freePort(desktopPort).then(
  () => true,
  () => false,
);
const VERSION_A = '0.1.34';
const VERSION_B = '0.1.90';
const channelUrl = `http://127.0.0.1:${desktopPort}/updates`;

const button = (text: RegExp) =>
  `[...document.querySelectorAll('button')].find((b) => ${text}.test(b.textContent))`;
const byLabel = (label: string) => `document.querySelector('button[aria-label=${JSON.stringify(label)}]')`;

function run(cmd: string, args: string[], opts: { cwd?: string; timeout?: number } = {}): string {
  return execFileSync(cmd, args, {
    cwd: opts.cwd,
    timeout: opts.timeout ?? 60_000,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

/** Writes a file only when its text changes, so the build does not redo work. */
function writeIfChanged(path: string, text: string): void {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  writeFileSync(path, text);
}

/** Builds versions A and B with this run's key and the test channel. */
function buildVersions(publicKeyFile: string): { a: string; b: string } {
  const settings = join(buildDir(), 'update-e2e');
  mkdirSync(settings, { recursive: true });
  const key = readFileSync(publicKeyFile).toString('base64');
  for (const [name, version] of [
    ['a', VERSION_A],
    ['b', VERSION_B],
  ]) {
    writeIfChanged(
      join(settings, `${name}.h`),
      `#define VELICOR_APP_VERSION "${version}"\n` +
        `#define VELICOR_UPDATE_ENDPOINTS "${channelUrl}/latest.json"\n` +
        `#define VELICOR_UPDATE_PUBKEY "${key}"\n`,
    );
  }
  run(
    'flock',
    [
      '/tmp/velicor-build.lock',
      'cmake',
      '--build',
      buildDir(),
      '-j2',
      '--target',
      'velicor-update-a',
      'velicor-update-b',
    ],
    {
      cwd: repoRoot,
      timeout: 1_200_000,
    },
  );
  return { a: join(buildDir(), 'host', 'velicor-update-a'), b: join(buildDir(), 'host', 'velicor-update-b') };
}

/** The portable tarball's layout: one folder with the program and its package note. */
function tarball(work: string, binary: string, version: string): string {
  const name = `velicor-${version}-linux-x86_64`;
  const stage = join(work, 'stage', name);
  mkdirSync(join(stage, 'bin'), { recursive: true });
  mkdirSync(join(stage, 'share', 'velicor'), { recursive: true });
  copyFileSync(binary, join(stage, 'bin', 'velicor'));
  chmodSync(join(stage, 'bin', 'velicor'), 0o755);
  writeFileSync(join(stage, 'share', 'velicor', 'package-type'), 'tarball\n');
  const out = join(work, `${name}.tar.gz`);
  run('tar', ['-czf', out, '-C', join(work, 'stage'), name]);
  return out;
}

/** Installs a tarball the way a user does: unpacked into a folder of their own. */
function install(pkg: string, folder: string): string {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  run('tar', ['-xzf', pkg, '-C', folder, '--strip-components=1']);
  return join(folder, 'bin', 'velicor');
}

function publish(work: string, pkg: string, channel: string, key = 'publisher'): void {
  rmSync(channel, { recursive: true, force: true });
  run('bash', [
    join(repoRoot, 'scripts', 'release.sh'),
    '-k',
    join(work, `${key}.key`),
    '-o',
    channel,
    '-u',
    channelUrl,
    '-n',
    'Correções',
    pkg,
  ]);
}

describe.skipIf(
  skipWithout({
    ...parts.display(),
    ...parts.backendBuild(),
    minisign: onPath('minisign'),
    tar: onPath('tar'),
    import: onPath('import'),
    [`a free port ${desktopPort}`]: portFree,
  }),
)('desktop self-update', () => {
  let work = '';
  let channel = '';
  let dataHome = '';
  let pkgB = '';
  let a = '';
  let backend: Backend | undefined;
  let token = '';

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'velicor-update-'));
    channel = join(work, 'channel');
    dataHome = join(work, 'data');
    mkdirSync(dataHome);
    for (const who of ['publisher', 'stranger']) {
      run('minisign', ['-G', '-W', '-p', join(work, `${who}.pub`), '-s', join(work, `${who}.key`)]);
    }
    const built = buildVersions(join(work, 'publisher.pub'));
    a = tarball(join(work, 'a'), built.a, VERSION_A);
    pkgB = tarball(join(work, 'b'), built.b, VERSION_B);
    backend = await startBackend({ port: desktopPort, extraArgs: ['--updates-dir', channel] });
    token = (await signUp(backend, 'Sara')).token;
  }, 1_500_000);

  afterAll(async () => {
    if (backend) {
      await backend.stop();
      removeDataDir(backend);
    }
    if (work) rmSync(work, { recursive: true, force: true });
  });

  /** Starts the installed program signed in as Sara, with the about page's version at hand. */
  async function launch(binary: string, { staysOnPipes = false } = {}): Promise<HostProbe> {
    // Node closes a child's standard input once that child ends; the new
    // version that takes over talks on the same pipes, so for an update the
    // program runs under a shell that outlives it (and no longer writes).
    let start = binary;
    if (staysOnPipes) {
      start = join(work, 'run-and-stay.sh');
      writeFileSync(start, `#!/bin/sh\n"${binary}"\nexec sleep 600 >/dev/null 2>&1\n`);
      chmodSync(start, 0o755);
    }
    const host = await HostProbe.start({}, { dataHome, binary: start });
    const before = host.lineCount;
    await host.eval(
      'main',
      `localStorage.setItem('vorna.token', ${JSON.stringify(token)}); location.reload(); 1`,
    );
    await host.waitFor((l) => l.event === 'loaded' && l.label === 'main', 30_000, before);
    await host.poll('main', `!!${byLabel('Configurações')}`, 30_000);
    return host;
  }

  async function aboutVersion(host: HostProbe): Promise<string> {
    await host.eval('main', `${byLabel('Configurações')}.click(); 1`);
    await host.poll('main', `!!${button(/^Sobre$/)}`);
    await host.eval('main', `${button(/^Sobre$/)}.click(); 1`);
    const line = await host.poll(
      'main',
      `(document.body.innerText.match(/Versão \\d+\\.\\d+\\.\\d+ · desktop/) || [])[0]`,
    );
    return String(line);
  }

  /** Records every text the title bar's update button shows, from now on. */
  const watchButton = `(() => {
    window.__updateTexts = [];
    const seen = () => {
      const b = document.querySelector('.titlebar-update');
      const t = b && b.textContent;
      if (t && window.__updateTexts[window.__updateTexts.length - 1] !== t) window.__updateTexts.push(t);
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
    seen();
    return true;
  })()`;

  it('refuses a package altered after signing and keeps version A running', async () => {
    const installed = install(a, join(work, 'apps', 'velicor'));
    publish(work, pkgB, channel);
    // One byte of the published package changes after it was signed.
    const published = join(channel, `velicor-${VERSION_B}-linux-x86_64.tar.gz`);
    const bytes = readFileSync(published);
    bytes[bytes.length >> 1] ^= 0x01;
    writeFileSync(published, bytes);

    const host = await launch(installed);
    try {
      await host.poll('main', `!!${button(/^Atualizar para v0\.1\.90$/)}`, 30_000);
      await host.eval('main', watchButton);
      await host.eval('main', `${button(/^Atualizar para v/)}.click(); 1`);
      // The download runs with its percentage, the signature check fails, and
      // the button offers the update again.
      await host.poll('main', `window.__updateTexts.some((t) => t.startsWith('Baixando…'))`, 60_000);
      await host.poll(
        'main',
        `${button(/^Atualizar para v0\.1\.90$/)} && window.__updateTexts.length > 1`,
        90_000,
      );
      const texts = JSON.parse(
        String(await host.eval('main', 'JSON.stringify(window.__updateTexts)')),
      ) as string[];
      expect(texts.slice(0, 2)).toEqual(['Atualizar para v0.1.90', 'Baixando…']);
      // A fast loopback download may render few steps, and the last ones can be
      // drawn in one go with the refusal that follows at once: those shown climb.
      const percents = texts.filter((t) => /^Baixando… \d+%$/.test(t)).map((t) => Number(t.slice(10, -1)));
      expect(percents).toEqual([...percents].sort((x, y) => x - y));
      expect(percents.every((p) => p >= 0 && p <= 100)).toBe(true);
      expect(texts[texts.length - 1]).toBe('Atualizar para v0.1.90');
      expect(host.alive).toBe(true);
      expect(readFileSync(installed).equals(readFileSync(join(buildDir(), 'host', 'velicor-update-a')))).toBe(
        true,
      );
      expect(existsSync(join(work, 'apps', 'velicor.old-update'))).toBe(false);
      expect(existsSync(join(work, 'apps', 'velicor.new-update'))).toBe(false);
      expect(await aboutVersion(host)).toBe(`Versão ${VERSION_A} · desktop`);
    } finally {
      await host.stop();
    }
  }, 240_000);

  it('installs version B from the title bar and comes back as B', async () => {
    const installed = install(a, join(work, 'apps', 'velicor'));
    publish(work, pkgB, channel);
    const host = await launch(installed, { staysOnPipes: true });
    try {
      await host.poll('main', `!!${button(/^Atualizar para v0\.1\.90$/)}`, 30_000);
      // A picture of the offer in the title bar, for a human look.
      const main = host.window(await host.state(), 'main')!;
      mkdirSync(join(repoRoot, 'e2e', 'out'), { recursive: true });
      run('import', ['-window', main.winId, join(repoRoot, 'e2e', 'out', 'update-titlebar.png')]);
      await host.eval('main', watchButton);
      const from = host.lineCount;
      await host.eval('main', `${button(/^Atualizar para v/)}.click(); 1`);
      // The percentage climbs while A downloads (A may already be gone when
      // this looks; the refused package above proves the whole sequence).
      await host
        .poll('main', `(window.__updateTexts || []).some((t) => /^Baixando… \\d+%$/.test(t))`, 20_000)
        .catch(() => undefined);
      // Version A closes its window and ends; B starts from the same place
      // (taking over the single-instance role) and speaks on the same pipes.
      await host.waitFor((l) => l.event === 'window-destroyed' && l.label === 'main', 100_000, from);
      const started = await host.waitFor((l) => l.event === 'started', 100_000, from);
      await host.waitFor(
        (l) => l.event === 'loaded' && l.label === 'main',
        100_000,
        host.lines.indexOf(started),
      );
      await host.poll('main', `!!${byLabel('Configurações')}`, 30_000);
      expect(await aboutVersion(host)).toBe(`Versão ${VERSION_B} · desktop`);
      expect(readFileSync(installed).equals(readFileSync(join(buildDir(), 'host', 'velicor-update-b')))).toBe(
        true,
      );
      // The replaced version is gone once B runs.
      expect(existsSync(join(work, 'apps', 'velicor.old-update'))).toBe(false);
    } finally {
      // Whichever version runs reads the quit; then the shell that held the
      // pipes goes.
      await host.quitSuccessor();
      await host.kill();
    }
  }, 300_000);
});
