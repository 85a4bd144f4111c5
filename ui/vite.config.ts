import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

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
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test-setup.ts'],
    css: false,
    // Two shared cores run every suite: a first render under load can take seconds.
    testTimeout: 20_000,
  },
}));
