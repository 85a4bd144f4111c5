import { coreRequest } from '../../core/request';
import { withProject } from '../../core/scope';
import type { CoreConnection, Project, ProjectScope } from '../../core/types';
import type { Answer, InterviewApi, ScopeQuestion } from './interview';
import { saveBody, type ProjectFields } from './projectForm';
import type { ScopeRecord } from './scopeRecord';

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
  await coreRequest(projectPath(project.id), { method: 'PUT', body });
  if (scope && scope.projectParam !== project.id) {
    await coreRequest(projectPath('default'), { method: 'PUT', body, core: scope.core });
  }
  const param = scope && scope.projectParam !== project.id ? 'default' : project.id;
  await coreRequest(`${projectPath(param)}/activate`, { method: 'POST', core: scope?.core }).catch(
    () => undefined,
  );
}

export async function removeProject(id: string): Promise<void> {
  await coreRequest(projectPath(id), { method: 'DELETE' });
}

/** The project's scope record, or null when it has none. */
export async function loadScope(
  core: CoreConnection | undefined,
  param: string,
): Promise<ScopeRecord | null> {
  const answer = await coreRequest<{ scope?: ScopeRecord | null } | null>(
    `${projectPath(param)}/scope`,
    { core },
  );
  return answer?.scope ?? null;
}

/** The interview's requests, on the core that keeps the project's scope. */
export function interviewApi(core: CoreConnection | undefined, param: string): InterviewApi {
  return {
    async codemap() {
      const a = await coreRequest<{ repos?: Array<{ status: string }> } | null>(
        withProject('/api/codemap', param),
        { core },
      );
      return { repos: a?.repos ?? [] };
    },
    async questions() {
      const a = await coreRequest<{
        status?: string;
        reason?: string;
        questions?: ScopeQuestion[];
      } | null>(`${projectPath(param)}/scope/questions`, { method: 'POST', core });
      return { status: a?.status ?? '', reason: a?.reason, questions: a?.questions };
    },
    saveAnswers(answers: Record<string, Answer>) {
      return coreRequest(`${projectPath(param)}/scope/answers`, {
        method: 'POST',
        body: { answers },
        core,
      });
    },
  };
}
