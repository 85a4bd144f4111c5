import type { Context } from '../context.js';
import { addWatch, isConnected, watchesOf } from '../connectors.js';
import { listProjects } from '../projects.js';
import { nowS } from '../util.js';
import { serviceSpecs } from './service-specs.js';

/**
 * A large fleet for load tests of the dashboard: the first project's watches are topped up until
 * it watches `wanted` services. Mostly pinged endpoints, with a Kubernetes namespace every tenth,
 * an EC2 instance every twentieth and a Redis cache every fiftieth, so every card layout is in it.
 * Targets are numbered, so a restart with the same number adds nothing.
 */
export function growFleet(ctx: Context, wanted: number): number {
  const project = listProjects(ctx)[0];
  if (!project) return 0;
  const have = serviceSpecs(ctx, project).length;
  const taken = new Set(watchesOf(ctx, project.id).map((w) => `${w.connector}:${w.target}`));
  let added = 0;
  for (let i = 1; have + added < wanted; i++) {
    const [connector, target, interval] = fleetTarget(i);
    if (!isConnected(ctx, project.id, connector) || taken.has(`${connector}:${target}`)) continue;
    addWatch(ctx, project.id, connector, target, interval, {
      last_poll: Math.floor(nowS() - (i % 60)),
    });
    taken.add(`${connector}:${target}`);
    added++;
    // Every provider of the demo is connected; a project without them must not loop for ever.
    if (i > wanted * 4) break;
  }
  return added;
}

function fleetTarget(i: number): [string, string, number] {
  const n = String(i).padStart(4, '0');
  if (i % 50 === 0) return ['redis', `fleet-cache-${n}`, 30];
  if (i % 20 === 0) return ['aws', `i-f1ee7${i.toString(16).padStart(8, '0')}`, 60];
  if (i % 10 === 0) return ['kubernetes', `fleet-${n}/*`, 15];
  return ['uptimerobot', `svc-${n}.fleet.acme.example`, 60];
}
