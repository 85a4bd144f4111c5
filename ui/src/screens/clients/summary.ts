/** What the all-clients overview shows of one project, from its incidents and its services. */
import * as v from 'valibot';
import { num, optList, optNum, text } from '../../core/schema';
import { isActive, URGENCY_ORDER } from '../../domain/incidents/status';

/** Only these fields are read, so a project's large incident records cost little to check. */
export const ClientIncidents = v.object({
  incidents: optList(v.object({ id: text, status: text, opened_at: num, updated_at: optNum() })),
});
export const ClientServices = v.object({
  services: optList(v.object({ entity: text, status: v.nullish(text, 'unknown') })),
});

export type ClientIncidents = v.InferOutput<typeof ClientIncidents>;
export type ClientServices = v.InferOutput<typeof ClientServices>;

export interface ClientSummary {
  /** Open incidents per active status, most urgent first; statuses with none are left out. */
  open: Array<{ status: string; count: number }>;
  openTotal: number;
  /** Plans waiting for the user's approval. */
  waiting: number;
  /** When the longest-waiting plan started waiting (seconds since the epoch), if any waits. */
  oldestWaitSince?: number;
  failing: number;
  services: number;
}

export function summarise(incidents: ClientIncidents, services: ClientServices): ClientSummary {
  const byStatus = new Map<string, number>();
  let oldestWaitSince: number | undefined;
  for (const i of incidents.incidents) {
    if (!isActive(i.status)) continue;
    byStatus.set(i.status, (byStatus.get(i.status) ?? 0) + 1);
    if (i.status === 'awaiting_approval') {
      // The last change of an incident waiting for approval is the freeze that made it wait.
      const since = i.updated_at ?? i.opened_at;
      if (oldestWaitSince === undefined || since < oldestWaitSince) oldestWaitSince = since;
    }
  }
  // Statuses this version does not know still count as open, after the known ones.
  const known = URGENCY_ORDER.filter((s) => byStatus.has(s));
  const unknown = [...byStatus.keys()].filter((s) => !URGENCY_ORDER.includes(s)).sort();
  const open = [...known, ...unknown].map((status) => ({ status, count: byStatus.get(status)! }));
  return {
    open,
    openTotal: open.reduce((n, o) => n + o.count, 0),
    waiting: byStatus.get('awaiting_approval') ?? 0,
    oldestWaitSince,
    failing: services.services.filter((s) => s.status === 'critical').length,
    services: services.services.length,
  };
}
