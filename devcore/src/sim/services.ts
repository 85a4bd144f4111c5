import type { Context } from '../context.js';
import { getProject } from '../projects.js';
import { nowS } from '../util.js';
import { faultsOf, incidentsOf as incidentList, storedIncidents } from './incident-store.js';
import { CLOSED, type Fault } from './model.js';
import { type ServiceSpec, serviceSpecs } from './service-specs.js';
import { metricsOf, rangeSeconds } from './metrics.js';

/** The telemetry snapshot of a project's services: each one's health, its incident and its metrics. */

export { incidentsOf } from './incident-store.js';

export interface MetricSeries {
  unit: string;
  last: number;
  points: [number, number][];
}

/** One watched service as the telemetry snapshot carries it. */
export interface ServiceTelemetry {
  entity: string;
  name: string;
  connector: string;
  kind: string;
  widget: string;
  status: 'ok' | 'warning' | 'critical' | 'unknown';
  incident: string;
  availability: number | null;
  metrics: Record<string, MetricSeries>;
}

/** Health of a service from its latest values and any fault on it. */
export function serviceStatus(
  spec: ServiceSpec,
  last: (metric: string) => number | undefined,
  fault?: Fault,
): ServiceTelemetry['status'] {
  if (spec.failing) return 'unknown';
  if (last(spec.metrics[0]!.name) === undefined) return 'unknown';
  if (last('up') === 0 || (last('status_check_failed') ?? 0) > 0) return 'critical';
  if (spec.widget === 'pods') {
    const ready = last('pods_ready') ?? 0;
    const total = last('pods_total') ?? 0;
    if (total > 0 && ready / total < 0.5) return 'critical';
    if (ready < total) return 'warning';
  }
  if (spec.widget === 'cache') {
    const r = last('memory_ratio') ?? 0;
    if (r >= 0.9) return 'critical';
    if (r >= 0.75) return 'warning';
  }
  if (spec.widget === 'ping' && (last('latency_ms') ?? 0) > 1500) return 'warning';
  if (spec.widget === 'instance' && (last('cpu_percent') ?? 0) > 85) return 'warning';
  if (fault) return fault.kind === 'errors' || fault.kind === 'ci_failure' ? 'warning' : 'critical';
  return 'ok';
}

/** The active incident that involves an entity, if any. */
export function incidentFor(ctx: Context, projectId: string, entity: string): string {
  const i = storedIncidents(ctx, projectId).find(
    (x) => !CLOSED.has(x.status) && x.entities.includes(entity),
  );
  return i?.id ?? '';
}

/**
 * The project's watched services with their metrics over a range ("1h", "6h" or "24h"): what the
 * telemetry snapshot shows and what the assistant cites.
 */
export function servicesOf(ctx: Context, projectId: string, range = '1h'): ServiceTelemetry[] {
  const project = getProject(ctx, projectId);
  if (!project) return [];
  const now = nowS();
  const secs = rangeSeconds(range) ?? 3600;
  const mm = metricsOf(ctx);
  const faults = faultsOf(ctx, projectId);
  return serviceSpecs(ctx, project).map((spec) => {
    const metrics = spec.failing ? {} : mm.series(projectId, spec, secs, now);
    const fault = faults.find((f) => f.entity === spec.entity && f.cleared_at === null);
    const status = serviceStatus(spec, (k) => metrics[k]?.last, fault);
    return {
      entity: spec.entity,
      name: spec.name,
      connector: spec.connector,
      kind: spec.kind,
      widget: spec.widget,
      status,
      incident: incidentFor(ctx, projectId, spec.entity),
      availability: metrics.uptime_24h ? Math.round(metrics.uptime_24h.last * 100) / 100 : null,
      metrics,
    };
  });
}

/** Kept for callers that want the incident list next to the services. */
export const incidentsOfProject = incidentList;
