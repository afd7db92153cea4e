// Page load figures: cold load of the built page to an interactive main
// layout (20 servers, 2,000 messages in the open channel) and the gzip size
// of the JavaScript the page loads before any voice use. Run `npm run build`
// first. Prints figures; asserts nothing.
//
// The time is the page's own: the mark the chat sets when the newest message
// is first shown, read from the page afterwards, so the wait's own polling
// and the call that reads it are not counted. Chromium's own pages (the
// address bar's popup, preloaded in a process of its own for every new
// context in headless mode) are kept out: users of the app never pay for them.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, repoRoot } from '../e2e/harness';
import { NEWEST_SHOWN_MARK } from '../ui/chat/marks';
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
const browser = await launchChromium([
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup,PreloadTopChromeWebUI',
]);
const times: number[] = [];
let livekitEarly = false;
try {
  for (let i = 0; i < RUNS; i++) {
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await ctx.addInitScript(() => localStorage.setItem('vorna.token', 'fake-token'));
    const page = await ctx.newPage();
    await page.goto(backend.url + '/');
    await page.waitForFunction((mark) => performance.getEntriesByName(mark).length > 0, NEWEST_SHOWN_MARK, {
      timeout: 30_000,
      polling: 'raf',
    });
    // The main layout (rail and chat) must be what the mark stands for.
    const shown = await page.evaluate((mark) => {
      if (!document.querySelector('.rail-server') || !document.querySelector('.msg')) return null;
      const at = performance.getEntriesByName(mark)[0]!.startTime;
      // The media code is fetched when the page is idle; it must not be part of the start.
      const livekit = performance
        .getEntriesByType('resource')
        .some((r) => r.name.includes('livekit') && r.startTime < at);
      return { at, livekit };
    }, NEWEST_SHOWN_MARK);
    if (shown === null) throw new Error('the newest message was marked shown without the main layout');
    times.push(shown.at);
    livekitEarly ||= shown.livekit;
    await ctx.close();
  }
} finally {
  await browser.close();
  await backend.close();
}

const js = initialJsGzip();
console.log(
  `cold load to interactive main layout (20 servers, ${MESSAGES} messages): median ${median(times).toFixed(0)} ms, runs ${times.map((t) => t.toFixed(0)).join(' / ')} ms (target < 400 ms)`,
);
console.log(
  `initial JS: ${(js.bytes / 1024).toFixed(1)} KB gzip in ${js.files.length} file(s) (target < 120 KB)`,
);
console.log(`livekit-client loaded before the main layout was shown: ${livekitEarly ? 'yes' : 'no'}`);
