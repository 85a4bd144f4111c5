import { readConfig } from './config.js';
import { startDevcore } from './server.js';

async function main() {
  // A core that dies at once, for testing how its supervisor reports it.
  const exitCode = process.env.DEVCORE_EXIT_CODE;
  if (exitCode !== undefined && exitCode !== '') {
    console.error(`[devcore] exiting at start with code ${exitCode} (DEVCORE_EXIT_CODE)`);
    process.exit(Number(exitCode) || 1);
  }
  let config;
  try {
    config = readConfig(process.argv.slice(2), process.env);
  } catch (err) {
    console.error(String((err as Error).message));
    process.exit(2);
  }
  const core = await startDevcore(config);
  console.error(`[devcore] listening on http://127.0.0.1:${config.port}`);
  const stop = () => {
    core.stop().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err) => {
  console.error('[devcore] failed to start:', err);
  process.exit(1);
});
