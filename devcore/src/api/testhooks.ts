import type { Context } from '../context.js';
import { requireProject } from '../projects.js';
import { HttpError } from '../router.js';
import { injectFault } from '../sim/engine.js';
import { publicIncident } from '../sim/incident-store.js';
import { BodyReader } from '../util.js';

const KINDS = [
  'crashloop',
  'latency',
  'down',
  'evictions',
  'cpu',
  'status_check',
  'errors',
  'ci_failure',
];
const FIXES = ['restart-pod', 'scale', 'edit-configmap', 'none', 'abstain'];

/**
 * Routes that only tests may use, present only when DEVCORE_TEST_HOOKS=1: they make the simulated
 * world do something now instead of at random.
 */
export function registerTestHooks(ctx: Context): void {
  if (ctx.config.env.DEVCORE_TEST_HOOKS !== '1') return;
  ctx.router.post('/api/devcore-test/fault', (req) => {
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body, ['body'], false);
    const entity = b.str('entity');
    const kind = b.str('kind');
    const fix = b.str('fix');
    const outcome = b.str('outcome');
    if (kind !== undefined && !KINDS.includes(kind))
      b.problems.push({ loc: ['body', 'kind'], msg: `one of ${KINDS.join(', ')}` });
    if (fix !== undefined && !FIXES.includes(fix))
      b.problems.push({ loc: ['body', 'fix'], msg: `one of ${FIXES.join(', ')}` });
    if (outcome !== undefined && outcome !== 'recover' && outcome !== 'rollback')
      b.problems.push({ loc: ['body', 'outcome'], msg: 'recover or rollback' });
    b.done();
    const inc = injectFault(ctx, project, {
      entity,
      kind: kind as never,
      fix: fix as never,
      outcome: outcome as never,
      lasts: null,
    });
    if (!inc)
      throw new HttpError(
        409,
        entity ? `No watched service ${entity}.` : 'No service is free for a fault.',
      );
    return { incident: publicIncident(inc) };
  });
}
