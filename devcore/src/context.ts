import type { Config } from './config.js';
import type { LiveHub } from './live.js';
import type { Router } from './router.js';
import type { Store } from './store.js';

/** What every API family module receives when it registers its routes. */
export interface Context {
  config: Config;
  router: Router;
  store: Store;
  live: LiveHub;
  /** Clean-up run when the devcore stops (timers, child processes). */
  onShutdown(fn: () => void | Promise<void>): void;
  log(...args: unknown[]): void;
}
