import type { ServiceLike } from '../deps.js';

/** What every answer is made of: the reads it cites and the words shared between answers. */

export interface Read {
  tool: string;
  args: Record<string, unknown>;
  /** What the read shows; becomes the citation's claim. Absent: the read found nothing to cite. */
  claim?: string;
}

export const CLOSED = new Set(['recovered', 'rolled_back', 'dismissed', 'resolved']);

export const statusLabel = (s: string) =>
  s === 'abstained' ? 'needs a human' : s.replace('_', ' ');

export const SERVICE_HEALTH: Record<string, string> = {
  critical: 'failing',
  warning: 'degraded',
  unknown: 'no data',
  ok: 'healthy',
};

export interface Composed {
  reads: Read[];
  /** Writes the answer; `cite(i)` gives the "[Tn]" marker of the i-th read (or "" if uncited). */
  write: (cite: (i: number) => string) => string;
  follow_ups: string[];
  grounded: boolean;
}

export function latencyOf(s: ServiceLike): string {
  const l = s.metrics.latency_ms?.last;
  return l === undefined ? '' : ` at ${Math.round(l)} ms`;
}
