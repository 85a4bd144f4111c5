import { coreRequest } from '../../core/request';
import { withProject } from '../../core/scope';
import type { Project } from '../../core/types';
import type { ConnectorRecord } from '../connectors/catalog/types';
import type { RepoCheckResult } from './code';
import type { InferenceStatus, MachineApi } from './machineCheck';
import type { ActivationAnswer, MapApi, MapTarget, Snapshot } from './mapRun';

const projectPath = (id: string) => `/api/projects/${encodeURIComponent(id)}`;

/** The machine check asks this computer's core, before any project exists. */
export const machineApi: MachineApi = {
  async health() {
    const a = await coreRequest<{ version?: string } | null>('/api/health');
    return { version: a?.version ?? '' };
  },
  async connectors() {
    const a = await coreRequest<{ connectors?: unknown[] } | null>('/api/connectors');
    return { connectors: a?.connectors ?? [] };
  },
  async inference() {
    const a = await coreRequest<Partial<InferenceStatus> | null>('/api/inference');
    return { models: a?.models ?? [], runtime_ready: a?.runtime_ready ?? false };
  },
};

export async function createProject(id: string, name: string, domains: string[]): Promise<Project> {
  const a = await coreRequest<{ project: Project }>('/api/projects', {
    method: 'POST',
    body: { project: { id, name, domains } },
  });
  return a.project;
}

/** Saves one part of the project (its repositories, namespaces or watcher) on this computer's core. */
export async function updateProject(
  id: string,
  part: Partial<Project>,
): Promise<Project | undefined> {
  const a = await coreRequest<{ project?: Project } | null>(projectPath(id), {
    method: 'PUT',
    body: { project: part },
  });
  return a?.project;
}

export async function checkRepo(host: string, repo: string): Promise<RepoCheckResult> {
  const a = await coreRequest<Partial<RepoCheckResult> | null>(
    `/api/connectors/${encodeURIComponent(host)}/check-repo?repo=${encodeURIComponent(repo)}`,
  );
  return { ok: a?.ok === true, repo: a?.repo || undefined, reason: a?.reason ?? undefined };
}

/** The map step's requests: placement on this computer's core, the rest on the watching core. */
export function mapApi(projectId: string, target: MapTarget): MapApi {
  const core = target.core;
  const param = target.projectParam;
  return {
    savePlacement: (watcher) => updateProject(projectId, { watcher }),
    syncCredentials: (nodeId) =>
      coreRequest(`/api/nodes/${encodeURIComponent(nodeId)}/sync-credentials`, { method: 'POST' }),
    async activate(): Promise<ActivationAnswer> {
      const a = await coreRequest<Partial<ActivationAnswer> | null>(
        `${projectPath(param)}/activate`,
        {
          method: 'POST',
          core,
        },
      );
      return { started: a?.started ?? [], skipped: a?.skipped ?? [] };
    },
    async discover(): Promise<Snapshot> {
      const a = await coreRequest<{
        snapshot?: {
          nodes?: Snapshot['nodes'];
          edges?: unknown[];
          view?: { summary?: string };
          errors?: Record<string, string>;
        };
      } | null>(withProject('/api/topology/discover', param), {
        method: 'POST',
        body: { enrich: true },
        core,
      });
      const s = a?.snapshot;
      return {
        nodes: s?.nodes ?? [],
        edges: s?.edges ?? [],
        summary: s?.view?.summary,
        errors: new Map(Object.entries(s?.errors ?? {})),
      };
    },
    scan: () => coreRequest(withProject('/api/codemap/scan', param), { method: 'POST', core }),
  };
}

/**
 * Undoes a project this wizard created and the user abandoned: its saved credentials are
 * disconnected (everything connected to a project this young was connected during the set-up),
 * then the project is removed.
 */
export async function abandonProject(id: string): Promise<void> {
  const scoped = (path: string) => withProject(path, id);
  const list = await coreRequest<{ connectors?: ConnectorRecord[] } | null>(
    scoped('/api/connectors'),
  );
  const connected = (list?.connectors ?? []).filter((c) => c.status !== 'unconfigured');
  for (const c of connected) {
    await coreRequest(scoped(`/api/connectors/${encodeURIComponent(c.id)}/disconnect`), {
      method: 'POST',
    });
  }
  await coreRequest(projectPath(id), { method: 'DELETE' });
}
