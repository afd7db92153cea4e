// What an end-to-end file needs from the machine besides our own build:
// LiveKit, Chromium, the speech tools, a display, a fixed port. On a
// developer's machine a file whose parts are missing is skipped, and the
// reason travels with the file's results to the closing summary of
// scripts/test.sh. Under CI scripts/setup.sh installs every part, so a missing
// one is a broken machine and the file fails instead: a skip must never pass
// for green there.
import { accessSync, constants, existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { getCurrentSuite } from 'vitest/suite';
import { buildDir, repoRoot } from './harness';

declare module '@vitest/runner' {
  interface TaskMeta {
    /** Why the file's tests were skipped, read by scripts/vitest-outcomes.mjs. */
    skipReasons?: string[];
  }
}

/** True when CI is set to anything but an empty string, "0" or "false". */
export function underCi(env: NodeJS.ProcessEnv = process.env): boolean {
  const v = (env.CI ?? '').trim().toLowerCase();
  return v !== '' && v !== '0' && v !== 'false';
}

/** Whether `command` is an executable file in one of PATH's folders. */
export function onPath(command: string): boolean {
  return (process.env.PATH ?? '').split(delimiter).some((dir) => {
    if (!dir) return false;
    try {
      accessSync(join(dir, command), constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

/** The machine's parts by the names a skip reason gives them. */
export const parts = {
  backendBuild: () => ({ 'the backend build': existsSync(join(buildDir(), 'server', 'velicor-server')) }),
  pageBuild: () => ({ 'the page build (dist/)': existsSync(join(repoRoot, 'dist', 'index.html')) }),
  liveKit: () => ({ LiveKit: existsSync(join(repoRoot, '.tools', 'bin', 'livekit-server')) }),
  chromium: () => ({ Chromium: existsSync('/usr/bin/chromium') }),
  speech: () => ({ 'espeak-ng': onPath('espeak-ng'), sox: onPath('sox') }),
  display: () => ({ 'an X display (DISPLAY)': Boolean(process.env.DISPLAY) }),
};

/** What every voice file needs: the backend, LiveKit, Chromium and a spoken test signal. */
export const voiceParts = () => ({
  ...parts.backendBuild(),
  ...parts.liveKit(),
  ...parts.chromium(),
  ...parts.speech(),
});

/**
 * For `describe.skipIf(skipWithout({...}))`: false when every named part is
 * there. Otherwise true off CI, after noting the reason on the file's
 * results; under CI it throws, which fails the file with the reason.
 */
export function skipWithout(needs: Record<string, boolean>): boolean {
  const missing = Object.entries(needs)
    .filter(([, present]) => !present)
    .map(([what]) => what);
  if (missing.length === 0) return false;
  const reason = `missing ${missing.join(', ')}`;
  if (underCi()) {
    throw new Error(
      `${reason}: under CI every part must be there (scripts/setup.sh installs them), so the file fails instead of skipping`,
    );
  }
  const meta = getCurrentSuite().file.meta;
  if (!meta.skipReasons?.includes(reason)) meta.skipReasons = [...(meta.skipReasons ?? []), reason];
  return true;
}
