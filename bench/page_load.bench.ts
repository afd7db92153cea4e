// Page load figures: cold load of the built page to an interactive main
// layout (20 servers, 2,000 messages in the open channel) and the gzip size
// of the JavaScript the page loads before any voice use. Run `npm run build`
// first. Prints figures; asserts nothing.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, repoRoot } from '../e2e/harness';
import { busyWorld, startFakeBackend } from '../e2e/ui_fakeBackend';

const RUNS = 5;
const MESSAGES = 2000;

function initialJsGzip(): { files: string[]; bytes: number } {
  const dist = join(repoRoot, 'dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const files = [...html.matchAll(/(?:src|href)="\.?\/?(assets\/[^"]+\.js)"/g)].map((m) => m[1]!);
  const bytes = files.reduce((n, f) => n + gzipSync(readFileSync(join(dist, f)), { level: 9 }).length, 0);
  return { files, bytes };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

if (!existsSync(join(repoRoot, 'dist', 'index.html'))) {
  console.log('page load: skipped, no dist/ (run `npm run build` first)');
  process.exit(0);
}

const backend = await startFakeBackend(busyWorld(20, MESSAGES));
const browser = await launchChromium();
const times: number[] = [];
const scripts = new Set<string>();
try {
  for (let i = 0; i < RUNS; i++) {
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await ctx.addInitScript(() => localStorage.setItem('vorna.token', 'fake-token'));
    const page = await ctx.newPage();
    page.on('request', (r) => {
      if (r.resourceType() === 'script') scripts.add(new URL(r.url()).pathname);
    });
    await page.goto(backend.url + '/');
    await page.waitForFunction(
      (n) => document.querySelectorAll('.msg').length >= n && document.querySelector('.rail-server') !== null,
      MESSAGES,
      { timeout: 30_000, polling: 'raf' },
    );
    times.push(await page.evaluate(() => performance.now()));
    await ctx.close();
  }
} finally {
  await browser.close();
  await backend.close();
}

const js = initialJsGzip();
const livekitLoaded = [...scripts].some((s) => s.includes('livekit'));
console.log(
  `cold load to interactive main layout (20 servers, ${MESSAGES} messages): median ${median(times).toFixed(0)} ms, runs ${times.map((t) => t.toFixed(0)).join(' / ')} ms (target < 1000 ms)`,
);
console.log(
  `initial JS: ${(js.bytes / 1024).toFixed(1)} KB gzip in ${js.files.length} file(s) (target < 350 KB)`,
);
console.log(`livekit-client loaded at start-up: ${livekitLoaded ? 'yes' : 'no'}`);
