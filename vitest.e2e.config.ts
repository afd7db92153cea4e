import { defineConfig } from 'vitest/config';

// Tests against real processes: the backend binary, LiveKit, Chromium and the
// desktop host. Each file starts what it needs through e2e/harness.ts.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts', '{model,net,state,voice,ui}/**/*.contract.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
