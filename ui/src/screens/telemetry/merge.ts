/** Keeps the polled telemetry snapshot moving with the live samples that arrive between polls. */
import type { LiveSample, MetricSeries, ServiceTelemetry, TelemetrySnapshot } from './types';

/** Points kept per series, so a long-open window never grows a series without bound. */
export const SERIES_LIMIT = 240;

/**
 * Samples taken after the snapshot (with a second of slack for clock rounding) are applied to
 * their service in arrival order. Services without samples are returned unchanged (same object),
 * so keyed rows and cards that did not move are not redrawn.
 */
export function mergeTelemetry(
  snapshot: TelemetrySnapshot | undefined,
  samples: readonly unknown[],
): ServiceTelemetry[] {
  if (!snapshot) return [];
  const services = snapshot.services ?? [];
  const since = snapshot.updated_at - 1;
  const byEntity = new Map<string, LiveSample[]>();
  for (const s of services) byEntity.set(s.entity, []);
  for (const raw of samples) {
    const s = raw as LiveSample;
    if (!s || typeof s.ts !== 'number' || !(s.ts > since)) continue;
    const list = byEntity.get(s.entity);
    if (list && typeof s.value === 'number') list.push(s);
  }
  return services.map((service) => {
    const own = byEntity.get(service.entity);
    if (!own || own.length === 0) return service;
    return applySamples(service, own);
  });
}

function applySamples(service: ServiceTelemetry, samples: LiveSample[]): ServiceTelemetry {
  const metrics: Record<string, MetricSeries> = { ...service.metrics };
  const copied = new Set<string>();
  for (const s of samples) {
    let series = metrics[s.metric];
    if (!series) {
      series = { unit: s.unit, last: null, points: [] };
      metrics[s.metric] = series;
      copied.add(s.metric);
    } else if (!copied.has(s.metric)) {
      // Copy before the first change: the snapshot's series must stay as the core sent it.
      series = { ...series, points: [...(series.points ?? [])] };
      metrics[s.metric] = series;
      copied.add(s.metric);
    }
    series.last = s.value;
    series.points.push([s.ts, s.value]);
  }
  for (const name of copied) {
    const series = metrics[name]!;
    if (series.points.length > SERIES_LIMIT) series.points = series.points.slice(-SERIES_LIMIT);
  }
  let status = service.status;
  if (metrics.up?.last === 0) status = 'critical';
  else if (service.status === 'unknown') status = 'ok';
  return { ...service, metrics, status };
}
