import { coreRequest } from '../../core/request';
import type { AnySchema } from '../../core/schema';
import { resolveScope, withProject } from '../../core/scope';
import type { Project } from '../../core/types';
import type { Gate } from '../../domain/clients/poller';
import { ClientIncidents, ClientServices, summarise, type ClientSummary } from './summary';

/** One project's row: its scope (the node's core for a remote watcher), incidents and services. */
export async function fetchClient(
  project: Project,
  gate: Gate,
  signal: AbortSignal,
): Promise<ClientSummary> {
  // Resolving a remote watcher asks the local core for the node's address (cached per node).
  const scope = await gate(() => resolveScope(project));
  const ask = <S extends AnySchema>(path: string, schema: S) =>
    gate(() =>
      coreRequest(withProject(path, scope.projectParam), schema, { core: scope.core, signal }),
    );
  const [incidents, services] = await Promise.all([
    ask('/api/incidents', ClientIncidents),
    ask('/api/telemetry?range=1h', ClientServices),
  ]);
  return summarise(incidents, services);
}
