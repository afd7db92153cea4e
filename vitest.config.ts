import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Unit and component tests: no running services. Files that need a DOM say
// so with a `// @vitest-environment jsdom` docblock.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ['{model,net,state,voice,ui}/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
    exclude: ['**/*.contract.test.ts', 'node_modules/**'],
    environment: 'node',
    restoreMocks: true,
  },
});
