import { MAX_SAMPLES } from '../core/live';
import type { LiveEvent, MetricSample } from '../core/types';
import { badgeCounts } from '../domain/incidents/status';

export const MAX_LIVE_EVENTS = 200;
export { MAX_SAMPLES };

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

/** The sidebar badge counts with the incident screens' own status sets. */
export function incidentCounts(incidents: ReadonlyArray<{ status: string }>): IncidentCounts {
  return badgeCounts(incidents);
}

/** How the incident badge is read out: "3 open, 1 waiting for you". */
export function badgeLabel({ open, waiting }: IncidentCounts): string {
  return waiting > 0 ? `${open} open, ${waiting} waiting for you` : `${open} open`;
}
