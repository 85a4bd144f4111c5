import { DEVCORE_VERSION } from '../config.js';
import type { Context } from '../context.js';
import { json } from '../router.js';
import { later } from '../util.js';

/**
 * GET /api/health. Knobs: DEVCORE_HEALTH_DELAY_MS holds every answer that long (a slow start when
 * combined with DEVCORE_HEALTH_FAIL_FOR_MS), DEVCORE_HEALTH_FAIL=1 answers 503 always, and
 * DEVCORE_HEALTH_FAIL_FOR_MS answers 503 until that long after start.
 */
export function registerHealth({ router, config }: Context): void {
  const started = Date.now();
  const delay = Number(config.env.DEVCORE_HEALTH_DELAY_MS ?? 0) || 0;
  const failFor = Number(config.env.DEVCORE_HEALTH_FAIL_FOR_MS ?? 0) || 0;
  const failAlways = config.env.DEVCORE_HEALTH_FAIL === '1';
  router.get('/api/health', async () => {
    if (delay > 0) await new Promise<void>((r) => later(delay, r));
    if (failAlways || Date.now() - started < failFor) {
      return json({ status: 'starting', message: 'The development core is not ready.' }, 503);
    }
    return { status: 'ok', version: DEVCORE_VERSION };
  });
}
