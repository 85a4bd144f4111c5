import { localConnection } from './connection';
import { remoteCores } from './remoteCache';
import * as v from 'valibot';
import { coreRequest } from './request';
import { maybeText, text } from './schema';
import type { CoreConnection, Project, ProjectScope } from './types';

/** Appends the percent-encoded project parameter as `project_id`. */
export function withProject(path: string, projectParam: string): string {
  const sep = path.includes('?') ? '&' : '?';
  return `${path}${sep}project_id=${encodeURIComponent(projectParam)}`;
}

/** The node whose core serves this project, or undefined when the local core does. */
export function watcherNode(project: Project | undefined): string | undefined {
  const w = project?.watcher;
  if (!w || w.kind === 'local' || !w.node_id) return undefined;
  return w.node_id;
}

const NodeConnectionAnswer = v.object({
  url: text,
  api_token: text,
  review_token: maybeText,
});

/** Decides which core and which project parameter serve the project. */
export async function resolveScope(project: Project | undefined): Promise<ProjectScope> {
  const local = await localConnection();
  const node = watcherNode(project);
  if (!node) return { core: local, projectParam: project?.id ?? 'default' };

  let lookup = remoteCores.get(node);
  if (!lookup) {
    lookup = coreRequest(
      `/api/nodes/${encodeURIComponent(node)}/connection`,
      NodeConnectionAnswer,
      { core: local },
    ).then((a): CoreConnection => {
      const c: CoreConnection = { url: a.url, token: a.api_token };
      if (a.review_token) c.reviewToken = a.review_token;
      return c;
    });
    remoteCores.set(node, lookup);
    const entry = lookup;
    lookup.catch(() => {
      if (remoteCores.get(node) === entry) remoteCores.delete(node);
    });
  }
  return { core: await lookup, projectParam: 'default' };
}
