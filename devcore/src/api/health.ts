import { DEVCORE_VERSION } from '../config.js';
import type { Context } from '../context.js';

export function registerHealth({ router }: Context): void {
  router.get('/api/health', () => ({ status: 'ok', version: DEVCORE_VERSION }));
}
