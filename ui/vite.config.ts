import { availableParallelism } from 'node:os';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// Unit tests in .ts files that need a page (document, storage, location, DOM events or parsers):
// they run in jsdom with the component tests; every other .ts test runs in node.
const DOM_TESTS = [
  'src/core/live.test.ts',
  'src/core/opener.test.ts',
  'src/core/poll.test.ts',
  'src/core/request.test.ts',
  'src/frame/notify/rules.test.ts',
  'src/frame/palette/match.test.ts',
  'src/frame/routes.test.ts',
  'src/frame/theme.test.ts',
  'src/frame/useBusy.test.ts',
  'src/screens/ask/answerFormat.test.ts',
  'src/screens/ask/focus.test.ts',
  'src/screens/ssh-install/installer.test.ts',
];

export default defineConfig(({ command }) => ({
  plugins: [react()],
  base: '/',
  // A build reports only what needs attention, not each of the files it wrote.
  logLevel: command === 'build' ? 'warn' : 'info',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    target: 'es2022',
    // Fonts and images stay separate files so the shell's embedded table is predictable.
    assetsInlineLimit: 0,
    sourcemap: false,
    chunkSizeWarningLimit: 1500,
    rolldownOptions: {
      onwarn(warning, warn) {
        // Dependencies mark modules for their own tooling ("use no memo" in the React Compiler's
        // runtime, which @xyflow/react uses); such directives mean nothing inside a bundle.
        const where = warning.id ?? warning.message;
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE' && where.includes('node_modules/')) {
          return;
        }
        warn(warning);
      },
    },
  },
  test: {
    css: false,
    // One worker per core: the main process only gathers results, and vitest's default of one
    // core fewer leaves half of a two-core machine idle.
    maxWorkers: availableParallelism(),
    // Two shared cores run every suite: a first render under load can take seconds.
    testTimeout: 20_000,
    // Components and whatever needs a page run in jsdom; plain logic runs in node, which starts
    // far quicker.
    projects: [
      {
        extends: true,
        test: {
          name: 'dom',
          environment: 'jsdom',
          include: ['src/**/*.test.tsx', ...DOM_TESTS],
          setupFiles: ['src/test-setup.ts'],
        },
      },
      {
        extends: true,
        test: {
          name: 'node',
          environment: 'node',
          include: ['src/**/*.test.ts'],
          exclude: DOM_TESTS,
        },
      },
    ],
  },
}));
