/** Service health: labels, badge tones, ordering and marker colours. */
import { own } from '../../core/own';

export type Tone = 'grey' | 'green' | 'amber' | 'red';
export type MarkerTone = 'critical' | 'warning' | 'ok' | 'neutral';

interface Row {
  label: string;
  tone: Tone;
  rank: number;
  marker: MarkerTone;
}

const TABLE: Record<string, Row> = {
  critical: { label: 'failing', tone: 'red', rank: 0, marker: 'critical' },
  warning: { label: 'degraded', tone: 'amber', rank: 1, marker: 'warning' },
  unknown: { label: 'no data', tone: 'grey', rank: 2, marker: 'neutral' },
  ok: { label: 'healthy', tone: 'green', rank: 3, marker: 'ok' },
};

function row(status: string): Row {
  return own(TABLE, status) ?? TABLE.unknown!;
}

export const healthLabel = (status: string) => row(status).label;
export const healthTone = (status: string) => row(status).tone;
export const statusRank = (status: string) => row(status).rank;
export const markerTone = (status: string) => row(status).marker;

export const MARKER_COLOURS: Record<MarkerTone, string> = {
  critical: 'var(--crt)',
  warning: 'var(--wn)',
  ok: 'var(--okt)',
  neutral: 'var(--t2)',
};
