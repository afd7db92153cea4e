// Adds up the results of every test runner into one closing summary: the
// runners it read (and any that wrote nothing), every skipped test with its
// reason, every failure with its first line, and the `total:` line.
// Usage: node scripts/tally.mjs RESULTS_DIR [failed step name...]
// Exits 1 when anything failed, so the total and the exit status agree.
// A test that was meant to run but never did (its suite's beforeAll threw,
// its file failed to import, CTest could not start it) is a failure, not a skip.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir = 'build/test-results', ...failedSteps] = process.argv.slice(2);
const runners = [
  { name: 'unit tests (vitest)', file: 'unit.json', read: readVitest },
  { name: 'c++ tests (ctest)', file: 'ctest.xml', read: readJunit },
  { name: 'end-to-end (vitest)', file: 'e2e.json', read: readVitest },
];
const LIST_LIMIT = 60;

/**
 * One runner's outcome: passed tests, and named lines for what failed (each
 * with the number of tests it stands for) or was skipped.
 */
function outcome() {
  const r = { passed: 0, failed: [], skipped: [], fail: (text, count = 1) => r.failed.push({ text, count }) };
  return r;
}

function readVitest(text) {
  const r = outcome();
  const data = JSON.parse(text);
  for (const f of data.files) {
    const charged = new Set();
    const fileReason = f.skipReasons.join('; ');
    for (const t of f.tests) {
      const name = `${f.file} > ${t.name}`;
      if (t.state === 'passed') r.passed++;
      else if (t.state === 'failed') {
        charged.add(t.name);
        r.fail(`${name}: ${t.errors[0] ?? 'failed'}`);
      } else if (t.state === 'skipped' && (t.mode !== 'run' || t.note !== undefined)) {
        const why = t.note || fileReason || (t.mode === 'todo' ? 'todo' : 'marked skip in the code');
        r.skipped.push(`${name}: ${why}`);
      }
    }
    // Errors outside tests: each accounts for the tests it kept from running,
    // or counts once when there were none (a file that failed to import, an
    // afterAll that threw after its tests passed).
    const neverRan = (t) =>
      t.state === 'pending' || (t.state === 'skipped' && t.mode === 'run' && t.note === undefined);
    for (const e of f.errors) {
      const under = f.tests.filter(
        (t) => !charged.has(t.name) && neverRan(t) && (e.where === '' || t.name.startsWith(`${e.where} > `)),
      );
      for (const t of under) charged.add(t.name);
      const where = e.where ? `${f.file} > ${e.where}` : f.file;
      const lost = under.length ? ` (${under.length} test${under.length > 1 ? 's' : ''} never ran)` : '';
      r.fail(`${where}: ${e.message}${lost}`, Math.max(1, under.length));
    }
    for (const t of f.tests) {
      if (!charged.has(t.name) && neverRan(t)) r.fail(`${f.file} > ${t.name}: never ran`);
    }
  }
  for (const m of data.unhandled) r.fail(`unhandled error: ${m}`);
  return r;
}

const unescape = (s) =>
  s
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');

function readJunit(text) {
  const r = outcome();
  const attr = (tag, n) => unescape(tag.match(new RegExp(`\\b${n}="([^"]*)"`))?.[1] ?? '');
  for (const m of text.matchAll(/<testcase\b([^>]*?)(?:\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const [, head, body = ''] = m;
    const name = attr(head, 'name');
    const status = attr(head, 'status');
    const skipMsg = unescape(body.match(/<skipped\b[^>]*\bmessage="([^"]*)"/)?.[1] ?? '');
    if (status === 'disabled') r.skipped.push(`${name}: disabled`);
    else if (status === 'notrun' && skipMsg.startsWith('SKIP_')) r.skipped.push(`${name}: ${skipMsg}`);
    else if (status === 'notrun') r.fail(`${name}: not run (${skipMsg || 'no reason given'})`);
    else if (status === 'fail' || /<(failure|error)\b/.test(body)) {
      const msg = unescape(body.match(/<(?:failure|error)\b[^>]*\bmessage="([^"]*)"/)?.[1] ?? '');
      r.fail(`${name}: failed${msg ? ` (${msg})` : ''}`);
    } else r.passed++;
  }
  return r;
}

function printList(title, lines, count = lines.length) {
  if (lines.length === 0) return;
  console.log(`${title} (${count}):`);
  for (const l of lines.slice(0, LIST_LIMIT)) console.log(`  ${l}`);
  if (lines.length > LIST_LIMIT) console.log(`  ... and ${lines.length - LIST_LIMIT} more`);
}

let passed = 0;
const failed = [];
const skipped = [];
const read = [];
console.log('runners:');
for (const runner of runners) {
  const file = join(dir, runner.file);
  let r;
  let problem = '';
  if (!existsSync(file)) problem = `wrote nothing (no ${file})`;
  else {
    try {
      r = runner.read(readFileSync(file, 'utf8'));
    } catch (err) {
      problem = `unreadable results in ${file}: ${err.message}`;
    }
  }
  if (problem) {
    console.log(`  ${runner.name}: ${problem}`);
    failed.push({ text: `${runner.name}: ${problem}`, count: 1 });
    read.push(`${runner.name}: nothing`);
    continue;
  }
  const failures = r.failed.reduce((n, f) => n + f.count, 0);
  console.log(`  ${runner.name}: ${r.passed} passed, ${failures} failed, ${r.skipped.length} skipped`);
  read.push(runner.name);
  passed += r.passed;
  failed.push(...r.failed);
  skipped.push(...r.skipped);
}
const failures = failed.reduce((n, f) => n + f.count, 0);
printList('skipped', skipped);
printList(
  'failed',
  failed.map((f) => f.text),
  failures,
);
const steps = failedSteps.length ? `; failed steps: ${failedSteps.join(', ')}` : '';
console.log(
  `total: ${passed} passed, ${failures} failed, ${skipped.length} skipped (read: ${read.join(', ')})${steps}`,
);
process.exit(failures > 0 || failedSteps.length > 0 ? 1 : 0);
