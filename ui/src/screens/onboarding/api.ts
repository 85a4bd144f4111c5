import { coreRequest } from '../../core/request';
import { IgnoredAnswer } from '../../core/schema';
import { withProject } from '../../core/scope';
import type { Project } from '../../core/types';
import type { RepoCheckResult } from './code';
import type { MachineApi } from './machineCheck';
import type { MapApi, MapTarget } from './mapRun';
import {
  ActivationAnswer,
  ConnectorCountAnswer,
  DiscoveryAnswer,
  HealthAnswer,
  InferenceAnswer,
  ProjectAnswer,
  RepoCheckAnswer,
  SavedProjectAnswer,
} from './schema';

const projectPath = (id: string) => `/api/projects/${encodeURIComponent(id)}`;

/** The machine check asks this computer's core, before any project exists. */
export const machineApi: MachineApi = {
  health: () => coreRequest('/api/health', HealthAnswer),
  connectors: () => coreRequest('/api/connectors', ConnectorCountAnswer),
  inference: () => coreRequest('/api/inference', InferenceAnswer),
};

export async function createProject(id: string, name: string, domains: string[]): Promise<Project> {
  const a = await coreRequest('/api/projects', ProjectAnswer, {
    method: 'POST',
    body: { project: { id, name, domains } },
  });
  return a.project;
}

/** Saves one part of the project (repositories, namespaces or watcher) on this computer's core. */
export async function updateProject(
  id: string,
  part: Partial<Project>,
): Promise<Project | undefined> {
  const a = await coreRequest(projectPath(id), SavedProjectAnswer, {
    method: 'PUT',
    body: { project: part },
  });
  return a?.project;
}

export async function checkRepo(host: string, repo: string): Promise<RepoCheckResult> {
  const a = await coreRequest(
    `/api/connectors/${encodeURIComponent(host)}/check-repo?repo=${encodeURIComponent(repo)}`,
    RepoCheckAnswer,
  );
  return { ok: a.ok, repo: a.repo, reason: a.reason };
}

/** The map step's requests: placement on this computer's core, the rest on the watching core. */
export function mapApi(projectId: string, target: MapTarget): MapApi {
  const core = target.core;
  const param = target.projectParam;
  return {
    savePlacement: (watcher) => updateProject(projectId, { watcher }),
    syncCredentials: (nodeId) =>
      coreRequest(`/api/nodes/${encodeURIComponent(nodeId)}/sync-credentials`, IgnoredAnswer, {
        method: 'POST',
      }),
    activate: () =>
      coreRequest(`${projectPath(param)}/activate`, ActivationAnswer, { method: 'POST', core }),
    async discover() {
      const { snapshot: s } = await coreRequest(
        withProject('/api/topology/discover', param),
        DiscoveryAnswer,
        { method: 'POST', body: { enrich: true }, core },
      );
      return {
        nodes: s.nodes,
        edges: s.edges,
        summary: s.view?.summary || undefined,
        errors: s.errors ?? new Map<string, string>(),
      };
    },
    scan: () =>
      coreRequest(withProject('/api/codemap/scan', param), IgnoredAnswer, { method: 'POST', core }),
  };
}
