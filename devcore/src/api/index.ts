import type { Context } from '../context.js';
import { registerAudit } from './audit.js';
import { registerConnectors } from './connectors.js';
import { registerHealth } from './health.js';
import { registerIncidents } from './incidents.js';
import { registerProjects } from './projects.js';
import { registerRemote } from './remote.js';
import { registerSettings } from './settings.js';
import { registerTelemetry } from './telemetry.js';
import { registerTestHooks } from './testhooks.js';
import { registerTopology } from './topology.js';
import { applyStartupKnobs, startSimulation } from '../sim/engine.js';
import { seedDemo } from '../sim/demo.js';

/** Every API family, registered in one place so the route table reads top to bottom. */
export function registerAll(ctx: Context): void {
  registerHealth(ctx);
  registerTestHooks(ctx);
  registerProjects(ctx);
  registerSettings(ctx);
  registerIncidents(ctx);
  registerTelemetry(ctx);
  registerTopology(ctx);
  registerAudit(ctx);
  registerConnectors(ctx);
  registerRemote(ctx);

  // The demo world is planted once; after that the saved state is the world.
  if (!ctx.store.has('projects') && ctx.config.scenario === 'demo') seedDemo(ctx);
  applyStartupKnobs(ctx);
  startSimulation(ctx);
}
