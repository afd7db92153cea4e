// The closing summary must tell the same story as the exit status: a suite
// whose set-up threw, a file that failed to import, a C++ test that never
// started and a runner that wrote nothing all count as failures.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const tally = join(import.meta.dirname, 'tally.mjs');
let dir = '';
afterEach(() => rmSync(dir, { recursive: true, force: true }));

/** Runs the tally over the given result files; returns its output and status. */
function run(files: Record<string, unknown>, failedSteps: string[] = []) {
  dir = mkdtempSync(join(tmpdir(), 'velicor-tally-'));
  for (const [name, content] of Object.entries(files))
    writeFileSync(join(dir, name), typeof content === 'string' ? content : JSON.stringify(content));
  try {
    return { out: execFileSync('node', [tally, dir, ...failedSteps], { encoding: 'utf8' }), status: 0 };
  } catch (err) {
    const e = err as { stdout: string; status: number };
    return { out: e.stdout, status: e.status };
  }
}

const test = (name: string, state: string, extra: Record<string, unknown> = {}) => ({
  name,
  state,
  mode: 'run',
  errors: [],
  ...extra,
});
const file = (name: string, extra: Record<string, unknown>) => ({
  file: name,
  state: 'passed',
  skipReasons: [],
  errors: [],
  tests: [],
  ...extra,
});
const clean = {
  reason: 'passed',
  unhandled: [],
  files: [file('a.test.ts', { tests: [test('adds', 'passed')] })],
};
const ctest = (cases: string) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)" tests="9">\n${cases}</testsuite>\n`;
const passingCtest = ctest(
  '<testcase name="Store.KeepsRows" status="run"><system-out></system-out></testcase>\n',
);

describe('tally', () => {
  it('passes a clean run and names every runner it read', () => {
    const { out, status } = run({ 'unit.json': clean, 'e2e.json': clean, 'ctest.xml': passingCtest });
    expect(status).toBe(0);
    expect(out).toContain(
      'total: 3 passed, 0 failed, 0 skipped (read: unit tests (vitest), c++ tests (ctest), end-to-end (vitest))',
    );
  });

  it.each([
    [
      'a beforeAll that threw: every test it kept from running',
      file('e2e/x.test.ts', {
        state: 'failed',
        errors: [{ where: 'group', message: 'LiveKit did not start' }],
        tests: [test('group > one', 'skipped'), test('group > two', 'skipped'), test('other', 'passed')],
      }),
      2,
      'e2e/x.test.ts > group: LiveKit did not start (2 tests never ran)',
    ],
    [
      'a file that failed to import',
      file('e2e/y.test.ts', {
        state: 'failed',
        errors: [{ where: '', message: 'missing LiveKit: under CI' }],
      }),
      1,
      'e2e/y.test.ts: missing LiveKit: under CI',
    ],
    [
      'an afterAll that threw after its tests passed',
      file('e2e/z.test.ts', {
        state: 'failed',
        errors: [{ where: 'backend', message: 'velicor-server printed a sanitizer report:' }],
        tests: [test('backend > answers', 'passed')],
      }),
      1,
      'e2e/z.test.ts > backend: velicor-server printed a sanitizer report:',
    ],
  ])('counts %s as failed', (_name, bad, failures, line) => {
    const e2e = { reason: 'failed', unhandled: [], files: [bad] };
    const { out, status } = run({ 'unit.json': clean, 'e2e.json': e2e, 'ctest.xml': passingCtest });
    expect(status).toBe(1);
    expect(out).toContain(`  ${line}\n`);
    expect(out).toMatch(new RegExp(`total: \\d+ passed, ${failures} failed, 0 skipped`));
  });

  it('counts an unhandled error, a failing C++ test and one that never started; a skip code is a skip', () => {
    const unit = { ...clean, unhandled: ['boom'] };
    const xml = ctest(
      [
        '<testcase name="Http.Fails" status="fail"><failure message=""/></testcase>',
        '<testcase name="Gateway.NotBuilt" status="notrun"><skipped message="Unable to find executable"/></testcase>',
        '<testcase name="Fuzz.Skipped" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>',
        '',
      ].join('\n'),
    );
    const { out, status } = run({ 'unit.json': unit, 'e2e.json': clean, 'ctest.xml': xml });
    expect(status).toBe(1);
    expect(out).toContain('  unhandled error: boom\n');
    expect(out).toContain('  Http.Fails: failed\n');
    expect(out).toContain('  Gateway.NotBuilt: not run (Unable to find executable)\n');
    expect(out).toContain('  Fuzz.Skipped: SKIP_RETURN_CODE=77\n');
    expect(out).toContain('total: 2 passed, 3 failed, 1 skipped');
  });

  it('lists each skipped test with its reason', () => {
    const e2e = {
      reason: 'passed',
      unhandled: [],
      files: [
        file('e2e/host.test.ts', {
          state: 'skipped',
          skipReasons: ['missing an X display (DISPLAY)'],
          tests: [test('window > opens', 'skipped', { mode: 'skip' })],
        }),
        file('ui/a.test.ts', {
          tests: [test('later', 'skipped', { mode: 'todo' }), test('told', 'skipped', { note: 'no GPU' })],
        }),
      ],
    };
    const { out, status } = run({ 'unit.json': clean, 'e2e.json': e2e, 'ctest.xml': passingCtest });
    expect(status).toBe(0);
    expect(out).toContain('  e2e/host.test.ts > window > opens: missing an X display (DISPLAY)\n');
    expect(out).toContain('  ui/a.test.ts > later: todo\n');
    expect(out).toContain('  ui/a.test.ts > told: no GPU\n');
    expect(out).toContain('total: 2 passed, 0 failed, 3 skipped');
  });

  it('says which runner wrote nothing and fails for it and for failed steps', () => {
    const { out, status } = run({ 'unit.json': clean, 'ctest.xml': passingCtest }, ['lint']);
    expect(status).toBe(1);
    expect(out).toMatch(/ {2}end-to-end \(vitest\): wrote nothing \(no .*e2e\.json\)\n/);
    expect(out).toMatch(
      /total: 2 passed, 1 failed, 0 skipped \(read: .*end-to-end \(vitest\): nothing\); failed steps: lint/,
    );
  });
});
