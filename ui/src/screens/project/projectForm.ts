import type { Project } from '../../core/types';

/** What the project section edits. */
export interface ProjectFields {
  name: string;
  domains: readonly string[];
  repos: readonly string[];
  namespaces: readonly string[];
}

export function fieldsOf(project: Project): ProjectFields {
  return {
    name: project.name,
    domains: project.domains,
    repos: project.repos,
    namespaces: project.namespaces,
  };
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/**
 * Changed when the name differs from the project's, or a list differs in content or order (a
 * value removed and typed again moves to the end, which counts).
 */
export function isChanged(form: ProjectFields, project: Project): boolean {
  return (
    form.name !== project.name ||
    !sameList(form.domains, project.domains) ||
    !sameList(form.repos, project.repos) ||
    !sameList(form.namespaces, project.namespaces)
  );
}

export function canSave(form: ProjectFields, project: Project, busy: boolean): boolean {
  return !busy && form.name.trim() !== '' && isChanged(form, project);
}

/** Removal needs the id typed exactly: no trimming, no case folding. */
export function canRemove(typed: string, project: Project, busy: boolean): boolean {
  return !busy && typed === project.id;
}

/** The body of both project saves: the name as typed, not trimmed. */
export function saveBody(form: ProjectFields) {
  return {
    project: {
      name: form.name,
      domains: [...form.domains],
      repos: [...form.repos],
      namespaces: [...form.namespaces],
    },
  };
}

/** The project to select once `removed` is gone: the first other one of the list, if any. */
export function nextSelection(projects: readonly Project[], removed: string): string | undefined {
  return projects.find((p) => p.id !== removed)?.id;
}
