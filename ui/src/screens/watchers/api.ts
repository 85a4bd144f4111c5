import { coreRequest } from '../../core/request';
import { IgnoredAnswer } from '../../core/schema';
import { scopedRequest } from '../../core/scoped';
import type { CoreConnection, Project, ProjectScope } from '../../core/types';
import type { HandOverApi, MoveApi } from './placement';
import {
  CloudWatchState,
  DeployCommands,
  NodeConnection,
  NodesAnswer,
  Registered,
  type NodeRecord,
} from './schema';

/*
 * Node management, placement and the cloud watch always go to the local core, with the project
 * named explicitly; only the watches go through the project scope.
 */

const enc = encodeURIComponent;

export async function listNodes(projectId: string): Promise<NodeRecord[]> {
  return (await coreRequest(`/api/nodes?project_id=${enc(projectId)}`, NodesAnswer)).nodes;
}

/** The node core's connection as a core connection; its tokens are never shown. */
export async function nodeConnection(nodeId: string): Promise<CoreConnection> {
  const a = await coreRequest(`/api/nodes/${enc(nodeId)}/connection`, NodeConnection);
  const core: CoreConnection = { url: a.url, token: a.api_token };
  if (a.review_token) core.reviewToken = a.review_token;
  return core;
}

export const localHandOver: HandOverApi = {
  connection: nodeConnection,
  placeProject: async (core, project) => {
    await coreRequest('/api/projects', IgnoredAnswer, { method: 'POST', body: { project }, core });
  },
};

export function deployCommands(projectId: string): Promise<DeployCommands> {
  return coreRequest(`/api/nodes/deploy-commands?project_id=${enc(projectId)}`, DeployCommands);
}

export async function registerNode(body: {
  project_id: string;
  url: string;
  api_token: string;
  review_token: string;
  name: string;
}): Promise<string> {
  return (await coreRequest('/api/nodes/register', Registered, { method: 'POST', body })).id;
}

export function cloudWatch(projectId: string): Promise<CloudWatchState> {
  return coreRequest(`/api/cloud/watch/${enc(projectId)}`, CloudWatchState);
}

export async function setCloudWatch(
  projectId: string,
  body: { enabled: boolean; webhook?: string },
): Promise<void> {
  await coreRequest(`/api/cloud/watch/${enc(projectId)}`, IgnoredAnswer, { method: 'POST', body });
}

/** The move's requests: watches stopped through the scope being left, the rest on the local core. */
export function moveApi(project: Project, scope: ProjectScope | undefined): MoveApi {
  const post = { method: 'POST' } as const;
  return {
    stopWatch: (w) =>
      scopedRequest(
        scope,
        `/api/connectors/${enc(w.connector)}/watch?watch_id=${enc(w.watch_id)}`,
        IgnoredAnswer,
        { method: 'DELETE' },
      ),
    savePlacement: (watcher) =>
      coreRequest(`/api/projects/${enc(project.id)}`, IgnoredAnswer, {
        method: 'PUT',
        body: { project: { watcher } },
      }),
    syncCredentials: (nodeId) =>
      coreRequest(`/api/nodes/${enc(nodeId)}/sync-credentials`, IgnoredAnswer, post),
    activateRemote: (core) =>
      coreRequest('/api/projects/default/activate', IgnoredAnswer, { ...post, core }),
    activateLocal: () =>
      coreRequest(`/api/projects/${enc(project.id)}/activate`, IgnoredAnswer, post),
  };
}
