import type { LiveEvent, MetricSample } from '../core/types';

export const MAX_LIVE_EVENTS = 200;
export const MAX_SAMPLES = 2000;

const OPEN_STATUSES = new Set([
  'open',
  'diagnosing',
  'diagnosed',
  'awaiting_approval',
  'executing',
  'verifying',
  'stalled',
]);

/** A batch goes in front of the kept events, its newest first. */
export function addLiveEvents(kept: LiveEvent[], batch: LiveEvent[]): LiveEvent[] {
  return [...batch].reverse().concat(kept).slice(0, MAX_LIVE_EVENTS);
}

export function addSamples(kept: MetricSample[], samples: MetricSample[]): MetricSample[] {
  const all = kept.concat(samples);
  return all.length > MAX_SAMPLES ? all.slice(all.length - MAX_SAMPLES) : all;
}

export function hasCritical(batch: LiveEvent[]): boolean {
  return batch.some((e) => e.severity === 'critical');
}

export interface IncidentCounts {
  open: number;
  waiting: number;
}

export function incidentCounts(
  incidents: ReadonlyArray<{ status?: unknown }> | undefined,
): IncidentCounts {
  let open = 0;
  let waiting = 0;
  for (const i of incidents ?? []) {
    if (typeof i.status !== 'string') continue;
    if (OPEN_STATUSES.has(i.status)) open += 1;
    if (i.status === 'awaiting_approval') waiting += 1;
  }
  return { open, waiting };
}

/** How the incident badge is read out: "3 open, 1 waiting for you". */
export function badgeLabel({ open, waiting }: IncidentCounts): string {
  return waiting > 0 ? `${open} open, ${waiting} waiting for you` : `${open} open`;
}
