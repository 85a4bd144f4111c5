import type { Context } from '../context.js';
import { registerHealth } from './health.js';
import { registerRemote } from './remote.js';

/** Every API family, registered in one place so the route table reads top to bottom. */
export function registerAll(ctx: Context): void {
  registerHealth(ctx);
  registerRemote(ctx);
}
