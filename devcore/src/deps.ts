/**
 * What the watcher nodes, the chat and the code map use from the rest of the devcore (projects,
 * audit, connectors, the simulated services and incidents), gathered in one place.
 */
import type { Context } from './context.js';
import { auditEntries, type AuditEntry } from './audit.js';
import { connectorCredentials, watchesOf } from './connectors.js';
import type { Incident } from './sim/model.js';
import type { ServiceTelemetry } from './sim/services.js';

export { recordAudit } from './audit.js';
export {
  getProject,
  requireProject,
  requireProjectById,
  type Project as ProjectLike,
} from './projects.js';
export { servicesOf, incidentsOf } from './sim/services.js';
export { topologyOf } from './sim/topology.js';
export { cloudAvailable } from './sim/settings-store.js';
export { watchesOf };

export type ServiceLike = ServiceTelemetry;
export type IncidentLike = Omit<Incident, '_sim'>;
export type AuditLike = AuditEntry;

export function auditOf(ctx: Context, projectId: string): AuditEntry[] {
  return auditEntries(ctx, projectId);
}

/** Saved connector credentials of a project, by connector id. */
export function savedCredentials(
  ctx: Context,
  projectId: string,
): Record<string, Record<string, string>> {
  return connectorCredentials(ctx, projectId);
}
