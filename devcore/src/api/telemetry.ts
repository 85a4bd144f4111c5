import type { Context } from '../context.js';
import { requireProject } from '../projects.js';
import { HttpError } from '../router.js';
import { recentEvents } from '../sim/engine.js';
import { rangeSeconds } from '../sim/metrics.js';
import { servicesOf } from '../sim/services.js';
import { nowS } from '../util.js';

export function registerTelemetry(ctx: Context): void {
  const { router } = ctx;

  router.get('/api/telemetry', (req) => {
    const project = requireProject(ctx, req);
    const range = req.query.get('range') ?? '1h';
    if (!rangeSeconds(range)) {
      throw new HttpError(422, 'range: Input should be 1h, 6h or 24h', [
        { loc: ['query', 'range'], msg: 'Input should be 1h, 6h or 24h', type: 'enum' },
      ]);
    }
    return {
      updated_at: Math.floor(nowS() * 1000) / 1000,
      range,
      services: servicesOf(ctx, project.id, range),
    };
  });

  router.get('/api/dashboard/activity', (req) => {
    const project = requireProject(ctx, req);
    const limit = Number(req.query.get('limit') ?? '30');
    if (!Number.isInteger(limit) || limit < 1 || limit > 500) {
      throw new HttpError(422, 'limit: Input should be a whole number from 1 to 500', [
        {
          loc: ['query', 'limit'],
          msg: 'Input should be a whole number from 1 to 500',
          type: 'int_parsing',
        },
      ]);
    }
    return { events: recentEvents(ctx, project.id, limit) };
  });
}
