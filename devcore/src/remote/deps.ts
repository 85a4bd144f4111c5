import type { Context } from '../context.js';
import { HttpError, type Req } from '../router.js';

/**
 * What this family needs from the rest of the devcore (projects, audit, the simulated services
 * and incidents), gathered in one place.
 */

export interface ProjectLike {
  id: string;
  name: string;
  domains?: string[];
  repos?: string[];
  watcher?: { kind: string; node_id: string | null } | null;
  [k: string]: unknown;
}

export interface ServiceLike {
  entity: string;
  name: string;
  connector: string;
  kind: string;
  widget: string;
  status: string;
  incident?: string;
  metrics: Record<string, { unit: string; last: number; points: [number, number][] }>;
}

export interface IncidentLike {
  id: string;
  title: string;
  status: string;
  opened_at: number;
  updated_at: number;
  entities: string[];
  connectors: string[];
  diagnosis?: {
    abstain_reason?: string;
    diagnosis?: { summary?: string; root_cause?: string; confidence?: number; causal_path?: string[] };
  };
  proposal?: { action_id: string; target: string; risk: string };
  evidence?: { ref: string; summary: string; entity?: string; source?: string }[];
  events?: { summary: string; connector: string; severity: string }[];
}

export interface AuditLike {
  seq: number;
  ts: string;
  kind: string;
  action?: string;
  actor: string;
  summary?: string;
  incident_id?: string;
}

// Stand-ins until the shared modules land.
export function getProject(ctx: Context, id: string): ProjectLike | undefined {
  const s = ctx.store.section<{ projects?: ProjectLike[] }>('projects', () => ({}));
  const list = Array.isArray(s) ? (s as ProjectLike[]) : (s.projects ?? []);
  return list.find((p) => p.id === id) ?? (id === 'default' ? { id, name: 'Default', repos: ['acme/storefront'], domains: ['shop.acme.test'], watcher: { kind: 'local', node_id: null } } : undefined);
}

export function requireProject(ctx: Context, req: Req): ProjectLike {
  const id = req.query.get('project_id') ?? 'default';
  const p = getProject(ctx, id);
  if (!p) throw new HttpError(404, `Project ${id} not found.`);
  return p;
}

export function servicesOf(_ctx: Context, _projectId: string): ServiceLike[] {
  return [];
}

export function incidentsOf(_ctx: Context, _projectId: string): IncidentLike[] {
  return [];
}

export function auditOf(_ctx: Context, _projectId: string): AuditLike[] {
  return [];
}

export function recordAudit(
  _ctx: Context,
  _projectId: string,
  _entry: { kind: string; action?: string; actor?: string; summary?: string; status?: string; incident_id?: string },
): void {}

/** Saved connector credentials of a project, by connector id. */
export function savedCredentials(_ctx: Context, _projectId: string): Record<string, Record<string, string>> {
  return {};
}

/** Whether Tovra Cloud is set up on this core (outside watching needs it). */
export function cloudAvailable(_ctx: Context): boolean {
  return true;
}
