import type { Context } from '../context.js';
import { requireProject } from '../projects.js';
import { HttpError } from '../router.js';
import { incidentsOf, publicIncident, requireIncident } from '../sim/incident-store.js';
import { startDiagnosis } from '../sim/diagnosis.js';
import { dismiss } from '../sim/incidents.js';
import { decide, freezePlan } from '../sim/plan-review.js';
import { BodyReader } from '../util.js';

export function registerIncidents(ctx: Context): void {
  const { router } = ctx;

  router.get('/api/incidents', (req) => {
    const project = requireProject(ctx, req);
    return { incidents: incidentsOf(ctx, project.id) };
  });

  router.get('/api/incidents/:id', (req) => {
    const project = requireProject(ctx, req);
    return { incident: publicIncident(requireIncident(ctx, project.id, req.params.id!)) };
  });

  router.post('/api/incidents/:id/diagnose', (req) => {
    const project = requireProject(ctx, req);
    const i = requireIncident(ctx, project.id, req.params.id!);
    startDiagnosis(ctx, i);
    return { incident: publicIncident(i) };
  });

  router.post('/api/incidents/:id/dismiss', (req) => {
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body, ['body'], false);
    const reason = b.str('reason', { max: 500 }) ?? '';
    b.done();
    const i = requireIncident(ctx, project.id, req.params.id!);
    dismiss(ctx, i, reason);
    return { incident: publicIncident(i) };
  });

  router.post(
    '/api/incidents/:id/plan',
    (req) => {
      const project = requireProject(ctx, req);
      const b = new BodyReader(req.body, ['body'], false);
      const env = b.str('environment') ?? 'production';
      if (env !== 'production' && env !== 'staging') {
        b.problems.push({
          loc: ['body', 'environment'],
          msg: "Input should be 'production' or 'staging'",
          type: 'enum',
        });
      }
      b.done();
      const i = requireIncident(ctx, project.id, req.params.id!);
      const review = freezePlan(ctx, i, env as 'production' | 'staging');
      return { review, incident: publicIncident(i) };
    },
    { review: true },
  );

  router.post(
    '/api/incidents/:id/plan/decision',
    (req) => {
      const project = requireProject(ctx, req);
      const b = new BodyReader(req.body);
      const hash = b.str('plan_hash', { required: true, nonBlank: true, max: 128 });
      const approved = b.bool('approved', { required: true });
      b.done();
      const i = requireIncident(ctx, project.id, req.params.id!);
      decide(ctx, i, hash!, approved!);
      return { incident: publicIncident(i) };
    },
    { review: true },
  );

  // Unknown sub-resources of an incident answer plainly rather than "method not allowed".
  router.get('/api/incidents/:id/:rest', () => {
    throw new HttpError(404, 'Not found');
  });
}
