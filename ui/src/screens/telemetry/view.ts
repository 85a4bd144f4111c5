/** Pure helpers of the services view: the response table and the card texts. */
import { numberText } from '../../frame/format';
import { statusRank } from './status';
import type { MetricSeries, ServiceTelemetry } from './types';

export function lastOf(s: ServiceTelemetry, metric: string): number | undefined {
  return s.metrics.get(metric)?.last;
}

// One collator for every comparison: a fresh localeCompare per pair is slow for long lists.
const byName = new Intl.Collator();

/** The response table's rows in order, with where each entity stands. */
export interface RowOrder {
  rows: ServiceTelemetry[];
  at: Map<string, number>;
}

/**
 * Services with a response time or an up/down probe, worst first, then by name. Given the order
 * of the previous redraw, rows that all kept their status and name keep their places without a
 * new sort: live samples arrive many times a second, and a thousand rows are slow to sort.
 */
export function orderRows(services: readonly ServiceTelemetry[], previous?: RowOrder): RowOrder {
  const probed = services.filter((s) => s.metrics.has('latency_ms') || s.metrics.has('up'));
  if (previous && previous.rows.length === probed.length) {
    const rows = new Array<ServiceTelemetry>(probed.length);
    let kept = 0;
    for (const s of probed) {
      const i = previous.at.get(s.entity);
      const p = i === undefined ? undefined : previous.rows[i];
      if (!p || rows[i!] || p.status !== s.status || p.name !== s.name) break;
      rows[i!] = s;
      kept++;
    }
    if (kept === probed.length) return { rows, at: previous.at };
  }
  const rows = probed.sort(
    (a, b) => statusRank(a.status) - statusRank(b.status) || byName.compare(a.name, b.name),
  );
  return { rows, at: new Map(rows.map((s, i) => [s.entity, i])) };
}

export function responseRows(services: readonly ServiceTelemetry[]): ServiceTelemetry[] {
  return orderRows(services).rows;
}

export function endpointsLine(n: number): string {
  return `${n} endpoint${n > 1 ? 's' : ''}, probed every 30 s`;
}

export function nowCell(s: ServiceTelemetry): string {
  const v = lastOf(s, 'latency_ms');
  return v === undefined ? 'no response' : `${Math.round(v)} ms`;
}

export function statusCodeCell(s: ServiceTelemetry): string {
  const v = lastOf(s, 'status_code');
  if (v === undefined) return '—';
  return v === 0 ? 'down' : String(v);
}

/** Percentages keep two decimals at most, so 99.95 never reads as a rounded-up 100. */
export function percent(v: number): string {
  return `${numberText(v, 2)}%`;
}

/** 24-hour uptime, falling back to the snapshot's availability. */
export function uptime(s: ServiceTelemetry): number | undefined {
  const v = lastOf(s, 'uptime_24h');
  if (v !== undefined) return v;
  return typeof s.availability === 'number' ? s.availability : undefined;
}

export function upCell(s: ServiceTelemetry): string {
  const v = uptime(s);
  return v === undefined ? '—' : percent(v);
}

export function defaultSubLine(s: ServiceTelemetry): string {
  return `${s.connector} · ${s.kind.replace('_', ' ')}`;
}

export function subLine(s: ServiceTelemetry): string {
  switch (s.widget) {
    case 'instance':
      return s.metrics.has('cpu_percent') ? `CloudWatch · ${s.kind}` : s.kind;
    case 'ping':
      return `ping · ${s.name}`;
    case 'pods':
      return 'Kubernetes namespace';
    case 'cache':
      return 'Redis';
    default:
      return defaultSubLine(s);
  }
}

export function metricLabel(name: string): string {
  return name.replace(/_/g, ' ');
}

/** Metrics a generic card shows, in the snapshot's order (live-only metrics after): all but `up`. */
export function genericMetrics(s: ServiceTelemetry): [string, MetricSeries][] {
  return [...s.metrics].filter(([name]) => name !== 'up');
}

export function genericStat(series: MetricSeries): string | undefined {
  if (series.last === undefined) return undefined;
  return series.unit === '%' ? `${numberText(series.last)}%` : numberText(series.last);
}

/** The newest point's time of a series: the refresh cue replays when it moves. */
export function newestPointTime(s: ServiceTelemetry, metric: string): number | undefined {
  const pts = s.metrics.get(metric)?.points;
  return pts && pts.length ? pts[pts.length - 1]![0] : undefined;
}
