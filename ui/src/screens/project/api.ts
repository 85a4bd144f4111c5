import { coreRequest } from '../../core/request';
import { IgnoredAnswer } from '../../core/schema';
import { withProject } from '../../core/scope';
import type { CoreConnection, Project, ProjectScope } from '../../core/types';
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

export async function removeProject(id: string): Promise<void> {
  await coreRequest(projectPath(id), IgnoredAnswer, { method: 'DELETE' });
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
