import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { requireProject } from '../projects.js';
import { discover, topologyOf } from '../sim/topology.js';
import { BodyReader } from '../util.js';

export function registerTopology(ctx: Context): void {
  const { router } = ctx;

  router.get('/api/topology', (req) => {
    const project = requireProject(ctx, req);
    const { snapshot, live } = topologyOf(ctx, project);
    return snapshot ? { snapshot, live } : { live };
  });

  router.post('/api/topology/discover', (req) => {
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body, ['body'], false);
    const enrich = b.bool('enrich') ?? false;
    b.done();
    const snapshot = discover(ctx, project, enrich);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'topology.discover',
      actor: 'operator',
      summary: `Discovered ${snapshot.nodes.length} components and ${snapshot.edges.length} links (v${snapshot.version})`,
    });
    return { snapshot };
  });
}
