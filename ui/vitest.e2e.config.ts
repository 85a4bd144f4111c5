import { defineConfig } from 'vitest/config';

// Browser end-to-end tests: Chromium (Debian's) driven by playwright-core against a devcore.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['e2e/chromium.setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
