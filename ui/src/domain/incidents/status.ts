/**
 * Incident statuses: labels, tones, the closed set and the urgency order. The incident screens,
 * the dashboard and the sidebar badge all read them from here so they never disagree.
 */
import { own } from '../../core/own';

export type StatusTone = 'grey' | 'green' | 'amber' | 'red' | 'pink';

export const INCIDENT_STATUSES = [
  'awaiting_approval',
  'stalled',
  'abstained',
  'open',
  'diagnosing',
  'verifying',
  'executing',
  'diagnosed',
  'recovered',
  'rolled_back',
  'dismissed',
  'resolved',
] as const;

export type IncidentStatus = (typeof INCIDENT_STATUSES)[number];

const TONES: Record<IncidentStatus, StatusTone> = {
  awaiting_approval: 'pink',
  stalled: 'red',
  abstained: 'grey',
  open: 'red',
  diagnosing: 'amber',
  verifying: 'amber',
  executing: 'amber',
  diagnosed: 'amber',
  recovered: 'green',
  rolled_back: 'amber',
  dismissed: 'grey',
  resolved: 'green',
};

/** Statuses after which nothing more happens to an incident. */
export const CLOSED_STATUSES: ReadonlySet<string> = new Set([
  'recovered',
  'rolled_back',
  'dismissed',
  'resolved',
]);

/** The active statuses, most urgent first. */
export const URGENCY_ORDER: readonly string[] = [
  'awaiting_approval',
  'stalled',
  'abstained',
  'open',
  'diagnosing',
  'verifying',
  'executing',
  'diagnosed',
];

/** Active statuses that the sidebar badge counts: an abstained incident waits on nobody's click. */
export const BADGE_OPEN_STATUSES: ReadonlySet<string> = new Set(
  URGENCY_ORDER.filter((s) => s !== 'abstained'),
);

export function statusLabel(status: string): string {
  if (status === 'abstained') return 'needs a human';
  return status.replace('_', ' ');
}

/**
 * Tone of the status chip; a status this version does not know is shown neutral. The status is
 * the core's text, so "constructor" must not find the object's own members.
 */
export function statusTone(status: string): StatusTone {
  return own<StatusTone>(TONES, status) ?? 'grey';
}

export function isClosed(status: string): boolean {
  return CLOSED_STATUSES.has(status);
}

export function isActive(status: string): boolean {
  return !CLOSED_STATUSES.has(status);
}

/** 1 for the most urgent active status; undefined for closed or unknown statuses. */
export function urgencyRank(status: string): number | undefined {
  const i = URGENCY_ORDER.indexOf(status);
  return i < 0 ? undefined : i + 1;
}

/** The first incident in urgency order; equal statuses keep the list's order. */
export function mostUrgent<T extends { status: string }>(incidents: readonly T[]): T | undefined {
  let best: T | undefined;
  let bestRank = Infinity;
  for (const inc of incidents) {
    const rank = urgencyRank(inc.status);
    if (rank !== undefined && rank < bestRank) {
      best = inc;
      bestRank = rank;
    }
  }
  return best;
}

/** Counts for the sidebar badge: open (active, not abstained) and waiting for approval. */
export function badgeCounts(incidents: readonly { status: string }[]): {
  open: number;
  waiting: number;
} {
  let open = 0;
  let waiting = 0;
  for (const inc of incidents) {
    if (BADGE_OPEN_STATUSES.has(inc.status)) open++;
    if (inc.status === 'awaiting_approval') waiting++;
  }
  return { open, waiting };
}
