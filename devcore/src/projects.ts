import type { Context } from './context.js';
import { HttpError, type Req } from './router.js';
import { nowS, projectParamOf } from './util.js';

export type WatcherKind = 'local' | 'ssh' | 'self_deployed';

export interface Watcher {
  kind: WatcherKind;
  node_id: string | null;
}

/** One client system, as the core describes it to the UI. */
export interface Project {
  id: string;
  name: string;
  domains: string[];
  repos: string[];
  namespaces: string[];
  watcher: Watcher;
  created_at: number;
  updated_at: number;
}

interface ProjectsState {
  list: Project[];
  /** The project that "default" resolves to when no project has the id "default". */
  active: string | null;
}

export const PROJECT_ID_RE = /^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)$/;

function state(ctx: Context): ProjectsState {
  return ctx.store.section<ProjectsState>('projects', () => ({ list: [], active: null }));
}

export function listProjects(ctx: Context): Project[] {
  return state(ctx).list;
}

export function getProject(ctx: Context, id: string): Project | undefined {
  return state(ctx).list.find((p) => p.id === id);
}

/**
 * The project a project parameter names. "default" (and no parameter at all) means the project
 * whose id is "default" (a watcher node holds its project so), else the active project, else the
 * first one.
 */
export function resolveProject(
  ctx: Context,
  param: string | undefined | null,
): Project | undefined {
  const s = state(ctx);
  if (param && param !== 'default') return getProject(ctx, param);
  return (
    getProject(ctx, 'default') ?? (s.active ? getProject(ctx, s.active) : undefined) ?? s.list[0]
  );
}

/** True when `project` is what the parameter "default" resolves to on this core. */
export function isDefaultProject(ctx: Context, project: Project): boolean {
  return resolveProject(ctx, 'default')?.id === project.id;
}

/** The project of a scoped request; an unknown one is a 404 with a message. */
export function requireProject(ctx: Context, req: Req): Project {
  const param = projectParamOf(req);
  const project = resolveProject(ctx, param);
  if (!project) {
    if (!param || param === 'default')
      throw new HttpError(404, 'No project exists on this core yet.');
    throw new HttpError(404, `Project ${param} not found.`);
  }
  return project;
}

/** The project named by a path parameter (`/api/projects/<id>/…`), with "default" resolved. */
export function requireProjectById(ctx: Context, id: string): Project {
  const project = resolveProject(ctx, id);
  if (!project) {
    throw new HttpError(
      404,
      id === 'default' ? 'No project exists on this core yet.' : `Project ${id} not found.`,
    );
  }
  return project;
}

export function addProject(
  ctx: Context,
  input: Omit<Project, 'created_at' | 'updated_at'>,
): Project {
  const s = state(ctx);
  const now = Math.floor(nowS());
  const project: Project = { ...input, created_at: now, updated_at: now };
  const i = s.list.findIndex((p) => p.id === project.id);
  if (i >= 0) s.list[i] = { ...project, created_at: s.list[i]!.created_at };
  else s.list.push(project);
  if (!s.active) s.active = project.id;
  ctx.store.changed();
  return getProject(ctx, project.id)!;
}

export function updateProject(
  ctx: Context,
  id: string,
  patch: Partial<Omit<Project, 'id' | 'created_at'>>,
): Project {
  const p = requireProjectById(ctx, id);
  Object.assign(p, patch, { updated_at: Math.floor(nowS()) });
  ctx.store.changed();
  return p;
}

export function removeProject(ctx: Context, id: string): void {
  const s = state(ctx);
  s.list = s.list.filter((p) => p.id !== id);
  if (s.active === id) s.active = s.list[0]?.id ?? null;
  ctx.store.changed();
}

export function setActiveProject(ctx: Context, id: string): void {
  state(ctx).active = id;
  ctx.store.changed();
}

export function activeProjectId(ctx: Context): string | null {
  return resolveProject(ctx, 'default')?.id ?? null;
}
