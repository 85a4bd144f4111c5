import { CoreError, errorText } from '../../core/errors';
import { coreRequest } from '../../core/request';
import { scopedRequest } from '../../core/scoped';
import { IgnoredAnswer } from '../../core/schema';
import { withProject } from '../../core/scope';
import type { CoreConnection, Project, ProjectScope } from '../../core/types';
import { WatchesAnswer } from '../connectors/logic';
import type { Answer, InterviewApi } from './interview';
import { saveBody, type ProjectFields } from './projectForm';
import { CodemapStatusAnswer, QuestionsAnswer, ScopeAnswer, type ScopeRecord } from './schema';

const projectPath = (id: string) => `/api/projects/${encodeURIComponent(id)}`;

/**
 * Saves the project on this computer's core and, for a project watched from a node, on the
 * node's core too (where it is "default"); then asks the watching core to pick the change up.
 * A failed activation is not the save's failure.
 */
export async function saveProject(
  project: Project,
  form: ProjectFields,
  scope: ProjectScope | undefined,
): Promise<void> {
  const body = saveBody(form);
  const remote = scope !== undefined && scope.projectParam !== project.id;
  await coreRequest(projectPath(project.id), IgnoredAnswer, { method: 'PUT', body });
  if (remote) {
    await coreRequest(projectPath('default'), IgnoredAnswer, {
      method: 'PUT',
      body,
      core: scope.core,
    });
  }
  await coreRequest(`${projectPath(remote ? 'default' : project.id)}/activate`, IgnoredAnswer, {
    method: 'POST',
    core: scope?.core,
  }).catch(() => undefined);
}

/**
 * Removes the project from this computer's core. A project watched from a node is stopped there
 * first: the node's core keeps its own copy ("default") and would go on polling the client's
 * systems with the synced credentials. If the node's watches cannot be listed or stopped, nothing
 * is removed and the failure says so; a watch already gone counts as stopped.
 */
export async function removeProject(
  project: Project,
  scope: ProjectScope | undefined,
): Promise<void> {
  if (scope !== undefined && scope.projectParam !== project.id) {
    await stopNodeWatches(scope).catch((err: unknown) => {
      throw new CoreError(
        `Could not stop the watches on this project's watcher node, so the project was not removed: ${errorText(err)}`,
        err instanceof CoreError ? err.status : 0,
        err instanceof CoreError ? err.code : '',
      );
    });
  }
  await coreRequest(projectPath(project.id), IgnoredAnswer, { method: 'DELETE' });
}

async function stopNodeWatches(scope: ProjectScope): Promise<void> {
  const { watches } = await scopedRequest(scope, '/api/watch/active', WatchesAnswer);
  const results = await Promise.allSettled(
    watches.map((w) =>
      scopedRequest(
        scope,
        `/api/connectors/${encodeURIComponent(w.connector)}/watch?watch_id=${encodeURIComponent(w.watch_id)}`,
        IgnoredAnswer,
        { method: 'DELETE' },
      ),
    ),
  );
  for (const r of results) {
    if (r.status === 'rejected' && !(r.reason instanceof CoreError && r.reason.status === 404)) {
      throw r.reason;
    }
  }
}

/** The project's scope record, or null when it has none. */
export async function loadScope(
  core: CoreConnection | undefined,
  param: string,
): Promise<ScopeRecord | null> {
  const answer = await coreRequest(`${projectPath(param)}/scope`, ScopeAnswer, { core });
  return answer.scope;
}

/** The interview's requests, on the core that keeps the project's scope. */
export function interviewApi(core: CoreConnection | undefined, param: string): InterviewApi {
  return {
    codemap: () => coreRequest(withProject('/api/codemap', param), CodemapStatusAnswer, { core }),
    async questions() {
      const a = await coreRequest(`${projectPath(param)}/scope/questions`, QuestionsAnswer, {
        method: 'POST',
        core,
      });
      return { status: a.status, reason: a.reason, questions: a.questions ?? undefined };
    },
    saveAnswers: (answers: Record<string, Answer>) =>
      coreRequest(`${projectPath(param)}/scope/answers`, IgnoredAnswer, {
        method: 'POST',
        body: { answers },
        core,
      }),
  };
}
