// How a test judges the end of a process it started: the exit it asked for
// (code 0 after a polite stop, the signal it sent when it killed on purpose)
// and nothing a sanitizer printed on the way. The sanitizer build reports
// leaks and memory errors at exit on stderr, which no other check would see.
import type { ChildProcess } from 'node:child_process';

/** The first line of a sanitizer report, as the runtimes print them. */
const REPORT =
  /^==\d+==(?:ERROR|WARNING): \w+Sanitizer\b.*$|^.*runtime error: .*$|^SUMMARY: \w+Sanitizer: .*$/m;

/** The sanitizer report in `output`, from its first line on (bounded), if any. */
export function sanitizerReport(output: string): string | undefined {
  const m = REPORT.exec(output);
  return m ? output.slice(m.index, m.index + 6000) : undefined;
}

export interface Ending {
  code: number | null;
  signal: NodeJS.Signals | null;
}

/**
 * Why an ending is wrong, or undefined when it is the one expected: a
 * deliberate kill ends by that signal; anything else must exit with code 0.
 */
export function endingProblem(
  what: string,
  end: Ending,
  output: string,
  killedWith?: NodeJS.Signals,
): string | undefined {
  const report = sanitizerReport(output);
  if (report) return `${what} printed a sanitizer report:\n${report}`;
  if (killedWith === 'SIGKILL') {
    return end.signal === 'SIGKILL' ? undefined : `${what} was killed but ended with ${describe(end)}`;
  }
  return end.code === 0 ? undefined : `${what} ended with ${describe(end)}:\n${output.slice(-4000)}`;
}

function describe(end: Ending): string {
  return end.signal ? `signal ${end.signal}` : `exit code ${end.code}`;
}

/**
 * Resolves once the process has exited and its output pipes are read to the
 * end; call it right after spawning, before the process can end.
 */
export function ending(child: ChildProcess): Promise<Ending> {
  return new Promise((res) => child.once('close', (code, signal) => res({ code, signal })));
}
