// A Vitest reporter that writes what scripts/tally.mjs needs and the stock
// JSON reporter leaves out: errors of suites (a throwing beforeAll or
// afterAll) and of modules (a file that fails to import), whether a skipped
// test was skipped on purpose or never ran, and why a file was skipped.
// Output file: VELICOR_OUTCOMES (nothing is written without it).
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

/** The message's first line; one that ends in a colon gets the line it introduces. */
function firstLine(e) {
  const lines = String(e?.message ?? e ?? '')
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
  if (lines.length === 0) return String(e?.name ?? 'error');
  return lines[0].endsWith(':') && lines[1] ? `${lines[0]} ${lines[1].slice(0, 200)}` : lines[0];
}
const messages = (errors) => (errors ?? []).map(firstLine);

export default class VitestOutcomes {
  onTestRunEnd(modules, unhandledErrors, reason) {
    const out = process.env.VELICOR_OUTCOMES;
    if (!out) return;
    const files = modules.map((m) => ({
      file: m.relativeModuleId,
      state: m.state(),
      skipReasons: m.meta().skipReasons ?? [],
      errors: [
        ...messages(m.errors()).map((message) => ({ where: '', message })),
        ...[...m.children.allSuites()].flatMap((s) =>
          messages(s.errors()).map((message) => ({ where: s.fullName, message })),
        ),
      ],
      tests: [...m.children.allTests()].map((t) => {
        const r = t.result();
        return {
          name: t.fullName,
          state: r.state,
          // "run" for a test that was meant to run: skipped then, it never ran.
          mode: t.options.mode,
          note: r.note,
          errors: messages(r.errors),
        };
      }),
    }));
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, JSON.stringify({ reason, unhandled: messages(unhandledErrors), files }, null, 1));
  }
}
