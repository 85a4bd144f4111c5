import type { AddressInfo } from 'node:net';
import { readConfig } from './config.js';
import { startDevcore } from './server.js';
import { StartupError } from './store.js';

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
  console.error(
    `[devcore] listening on http://127.0.0.1:${(core.server.address() as AddressInfo).port}`,
  );
  const stop = () => {
    core.stop().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err) => {
  // A reason to refuse is said plainly; anything else is a fault, shown with its trace.
  if (err instanceof StartupError) console.error(`[devcore] cannot start: ${err.message}`);
  else console.error('[devcore] failed to start:', err);
  process.exit(1);
});
