/** Keeps the polled telemetry snapshot moving with the live samples that arrive between polls. */
import type { LiveSample, MetricSeries, Point, ServiceTelemetry, TelemetrySnapshot } from './types';

/** Points kept per series, so a long-open window never grows a series without bound. */
export const SERIES_LIMIT = 240;

/**
 * Samples taken after the snapshot (with a second of slack for clock rounding) are applied to
 * their service in arrival order. Services without samples are returned unchanged (same object),
 * so keyed rows and cards that did not move are not redrawn.
 */
export function mergeTelemetry(
  snapshot: TelemetrySnapshot | undefined,
  samples: readonly LiveSample[],
): ServiceTelemetry[] {
  if (!snapshot) return [];
  const services = snapshot.services;
  const since = snapshot.updated_at - 1;
  const byEntity = new Map<string, LiveSample[]>();
  for (const s of services) byEntity.set(s.entity, []);
  for (const s of samples) {
    if (!(s.ts > since)) continue;
    byEntity.get(s.entity)?.push(s);
  }
  return services.map((service) => {
    const own = byEntity.get(service.entity);
    if (!own || own.length === 0) return service;
    return applySamples(service, own);
  });
}

function applySamples(service: ServiceTelemetry, samples: LiveSample[]): ServiceTelemetry {
  const added = new Map<string, { unit: string; last: number; points: Point[] }>();
  for (const s of samples) {
    let a = added.get(s.metric);
    if (!a) {
      a = { unit: s.unit ?? '', last: s.value, points: [] };
      added.set(s.metric, a);
    }
    a.last = s.value;
    a.points.push([s.ts, s.value]);
  }
  // Metric names come from the core: a Map, so "constructor" is just a name.
  const metrics = new Map(service.metrics);
  for (const [name, a] of added) {
    const base = service.metrics.get(name);
    metrics.set(name, liveSeries(base ? base.unit : a.unit, a.last, base?.points ?? [], a.points));
  }
  let status = service.status;
  if (metrics.get('up')?.last === 0) status = 'critical';
  else if (service.status === 'unknown') status = 'ok';
  return { ...service, metrics, status };
}

/**
 * A series moved on by live samples. Its points are joined only when something reads them: with a
 * thousand services most are never drawn (only the viewport's cards are), while every message
 * moves the last values that the figures read.
 */
function liveSeries(
  unit: string,
  last: number,
  base: readonly Point[],
  added: readonly Point[],
): MetricSeries {
  const series = { unit, last } as MetricSeries;
  Object.defineProperty(series, 'points', {
    enumerable: true,
    configurable: true,
    get() {
      const all = base.concat(added);
      const points = all.length > SERIES_LIMIT ? all.slice(all.length - SERIES_LIMIT) : all;
      Object.defineProperty(series, 'points', { value: points, enumerable: true, writable: true });
      return points;
    },
  });
  return series;
}
