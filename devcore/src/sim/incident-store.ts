import type { Context } from '../context.js';
import { HttpError } from '../router.js';
import type { Fault, Incident } from './model.js';

type Incidents = Record<string, Incident[]>;
type Faults = Record<string, Fault[]>;

export const incidentState = (ctx: Context) =>
  ctx.store.section<Incidents>('incidents', () => ({}));
export const faultState = (ctx: Context) => ctx.store.section<Faults>('faults', () => ({}));

/** Every incident of a project, oldest first, as stored (with simulation bookkeeping). */
export function storedIncidents(ctx: Context, projectId: string): Incident[] {
  return (incidentState(ctx)[projectId] ??= []);
}

export function faultsOf(ctx: Context, projectId: string): Fault[] {
  return (faultState(ctx)[projectId] ??= []);
}

/** An incident as clients see it: without the simulation's own fields. */
export function publicIncident(
  i: Incident,
): Omit<Incident, '_sim' | 'project_id'> & { project_id: string } {
  const { _sim, ...rest } = i;
  return rest;
}

/** The project's incidents as clients see them, newest first. */
export function incidentsOf(ctx: Context, projectId: string) {
  return storedIncidents(ctx, projectId)
    .slice()
    .sort((a, b) => b.opened_at - a.opened_at)
    .map(publicIncident);
}

export function requireIncident(ctx: Context, projectId: string, id: string): Incident {
  const i = storedIncidents(ctx, projectId).find((x) => x.id === id);
  if (!i) throw new HttpError(404, `Incident ${id} not found in this project.`);
  return i;
}

/** The next incident id; ids are unique on this core whatever the project. */
export function nextIncidentId(ctx: Context): string {
  const c = ctx.store.section<{ incident: number }>('counters', () => ({ incident: 1040 }));
  c.incident += 1;
  ctx.store.changed();
  return `INC-${c.incident}`;
}
