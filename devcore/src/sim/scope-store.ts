import type { Context } from '../context.js';

export interface Scope {
  criticality: string;
  in_scope: string[];
  out_of_scope: string[];
  slo_notes?: string;
  change_windows?: string;
  known_noise?: string;
  updated_at: number;
}

const scopes = (ctx: Context) => ctx.store.section<Record<string, Scope>>('scopes', () => ({}));

export function scopeOf(ctx: Context, projectId: string): Scope | null {
  return scopes(ctx)[projectId] ?? null;
}

export function saveScope(ctx: Context, projectId: string, scope: Scope) {
  scopes(ctx)[projectId] = scope;
  ctx.store.changed();
}
