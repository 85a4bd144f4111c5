import type { Context } from '../context.js';
import { connectionsOf, watchesOf } from '../connectors.js';
import { getProject, type Project } from '../projects.js';
import { nowS } from '../util.js';
import { faultsOf, incidentsOf as incidentList, storedIncidents } from './incident-store.js';
import { CLOSED, type Fault } from './model.js';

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

interface MetricDef {
  name: string;
  unit: string;
  base: number;
  min: number;
  max: number;
  /** Size of one random step, relative to the base. */
  vol: number;
  integer?: boolean;
  /** Counters only ever grow. */
  counter?: boolean;
}

export interface ServiceSpec {
  entity: string;
  name: string;
  connector: string;
  kind: string;
  widget: string;
  metrics: MetricDef[];
  /** A failing watch yields no measurements. */
  failing?: boolean;
  /** Kubernetes workloads and the like that fixes act on. */
  workload?: string;
}

interface ServiceState {
  spec: ServiceSpec;
  series: Map<string, [number, number][]>;
  units: Map<string, string>;
}

const RANGES: Record<string, number> = { '1h': 3600, '6h': 6 * 3600, '24h': 24 * 3600 };
export const rangeSeconds = (r: string | null | undefined) => RANGES[r ?? '1h'];

const m = (
  name: string,
  unit: string,
  base: number,
  min: number,
  max: number,
  vol: number,
  extra: Partial<MetricDef> = {},
): MetricDef => ({
  name,
  unit,
  base,
  min,
  max,
  vol,
  ...extra,
});

/** Stable small numbers from a text, so each service has its own character. */
function hashNum(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return (h >>> 0) / 4294967295;
}

export function domainUrl(domain: string): { url: string; label: string } {
  const d = domain.trim();
  const url = /^https?:\/\//i.test(d) ? d : `https://${d}`;
  const label = url.replace(/^https?:\/\//i, '').replace(/\/$/, '');
  return { url, label };
}

function pingSpec(label: string, connector: string): ServiceSpec {
  const h = hashNum(label);
  return {
    entity: `ping:${label}`,
    name: label,
    connector,
    kind: 'http_probe',
    widget: 'ping',
    metrics: [
      m('up', '', 1, 0, 1, 0, { integer: true }),
      m('latency_ms', 'ms', 60 + h * 220, 8, 30000, 0.08),
      m('status_code', '', 200, 0, 599, 0, { integer: true }),
      m('uptime_24h', '%', 99.5 + h * 0.49, 0, 100, 0.0004),
      m('uptime_7d', '%', 99.7 + h * 0.29, 0, 100, 0.0001),
    ],
  };
}

const INSTANCE_NAMES: Record<string, string> = {
  'i-0a1b2c3d4e5f67890': 'web-1',
  'i-0b2c3d4e5f6a78901': 'web-2',
  'i-0f9e8d7c6b5a43210': 'worker-1',
  'i-0c3d4e5f6a7b89012': 'batch-1',
};

/** The service a watch measures, when it measures one. */
function watchSpec(connector: string, target: string): ServiceSpec | null {
  const h = hashNum(`${connector}:${target}`);
  const entity = `${connector}:${target}`;
  switch (connector) {
    case 'aws':
      if (target === 'cloudwatch:alarms') {
        return {
          entity,
          name: 'CloudWatch alarms',
          connector,
          kind: 'cloudwatch_alarms',
          widget: 'generic',
          metrics: [
            m('alarms_firing', '', 0, 0, 40, 0, { integer: true }),
            m('alarms_total', '', 14, 0, 100, 0, { integer: true }),
          ],
        };
      }
      return {
        entity,
        name: INSTANCE_NAMES[target] ?? target,
        connector,
        kind: 'ec2_instance',
        widget: 'instance',
        metrics: [
          m('cpu_percent', '%', 18 + h * 35, 0.5, 100, 0.12),
          m('network_in_bytes', 'B', 2e6 + h * 9e6, 1e4, 5e8, 0.15),
          m('network_out_bytes', 'B', 4e6 + h * 2e7, 1e4, 5e8, 0.15),
          m('status_check_failed', '', 0, 0, 2, 0, { integer: true }),
        ],
      };
    case 'azure':
    case 'gcp':
      return {
        entity,
        name: target,
        connector,
        kind: connector === 'azure' ? 'virtual_machine' : 'gce_instance',
        widget: 'instance',
        metrics: [
          m('cpu_percent', '%', 20 + h * 30, 0.5, 100, 0.12),
          m('up', '', 1, 0, 1, 0, { integer: true }),
        ],
      };
    case 'kubernetes': {
      const [ns, pod] = target.split('/');
      const total = pod === '*' ? 3 + Math.floor(h * 6) : 1;
      return {
        entity,
        name: pod === '*' ? ns! : target,
        connector,
        kind: pod === '*' ? 'namespace' : 'pod',
        widget: 'pods',
        workload: pod === '*' ? `${ns}/${WORKLOADS[ns!] ?? `${ns}-api`}` : target,
        metrics: [
          m('pods_ready', '', total, 0, total, 0, { integer: true }),
          m('pods_total', '', total, 0, 50, 0, { integer: true }),
          m('restarts', '', Math.floor(h * 4), 0, 1e6, 0, { integer: true, counter: true }),
          m('cpu_cores', 'cores', 0.3 + h * 1.6, 0.01, 64, 0.1),
          m('memory_bytes', 'B', (0.5 + h * 2.5) * 2 ** 30, 2 ** 26, 2 ** 37, 0.05),
        ],
      };
    }
    case 'redis':
      return {
        entity,
        name: target,
        connector,
        kind: 'redis',
        widget: 'cache',
        metrics: [
          m('memory_ratio', '', 0.35 + h * 0.3, 0.01, 1, 0.03),
          m('connected_clients', '', 40 + Math.floor(h * 120), 0, 10000, 0.06, { integer: true }),
          m('evicted_keys', '', 0, 0, 1e9, 0, { integer: true, counter: true }),
          m('rejected_connections', '', 0, 0, 1e9, 0, { integer: true, counter: true }),
        ],
      };
    case 'uptimerobot':
      return pingSpec(domainUrl(target).label, 'uptimerobot');
    case 'github':
    case 'gitlab':
      return {
        entity,
        name: target,
        connector,
        kind: 'repository',
        widget: 'generic',
        metrics: [
          m('failed_runs_24h', '', Math.floor(h * 2), 0, 500, 0, { integer: true }),
          m('run_duration_s', 's', 180 + h * 400, 20, 7200, 0.05),
          m('deploys_24h', '', 2 + Math.floor(h * 5), 0, 200, 0, { integer: true }),
        ],
      };
    case 'sentry':
      return {
        entity,
        name: target,
        connector,
        kind: 'sentry_project',
        widget: 'generic',
        metrics: [
          m('errors_per_hour', '', 12 + h * 40, 0, 1e6, 0.15),
          m('users_affected', '', 3 + h * 9, 0, 1e6, 0.2, { integer: true }),
        ],
      };
    case 'datadog':
      return {
        entity,
        name: `monitor ${target}`,
        connector,
        kind: 'monitor',
        widget: 'generic',
        metrics: [
          m('monitor_alerting', '', 0, 0, 1, 0, { integer: true }),
          m('metric_value', '', 120 + h * 300, 0, 1e6, 0.1),
        ],
      };
    case 'grafana':
      return {
        entity,
        name: `dashboard ${target}`,
        connector,
        kind: 'alert_rules',
        widget: 'generic',
        metrics: [
          m('active_alerts', '', 0, 0, 100, 0, { integer: true }),
          m('rules_total', '', 22, 0, 1000, 0, { integer: true }),
        ],
      };
    case 'pagerduty':
      return {
        entity,
        name: `service ${target}`,
        connector,
        kind: 'pagerduty_service',
        widget: 'generic',
        metrics: [m('open_incidents', '', 0, 0, 100, 0, { integer: true })],
      };
    case 'vercel':
    case 'railway':
      return {
        entity,
        name: target,
        connector,
        kind: 'deployment',
        widget: 'generic',
        metrics: [
          m('up', '', 1, 0, 1, 0, { integer: true }),
          m('build_duration_s', 's', 60 + h * 120, 5, 3600, 0.08),
          m('deploys_24h', '', 3, 0, 200, 0, { integer: true }),
        ],
      };
    case 'supabase':
      return {
        entity,
        name: target,
        connector,
        kind: 'supabase_project',
        widget: 'generic',
        metrics: [
          m('healthy_services', '', 4, 0, 4, 0, { integer: true }),
          m('db_connections', '', 18 + h * 30, 0, 500, 0.08, { integer: true }),
        ],
      };
    case 'snyk':
      return {
        entity,
        name: `Snyk ${target}`,
        connector,
        kind: 'snyk_project',
        widget: 'generic',
        metrics: [
          m('open_issues', '', 9 + Math.floor(h * 20), 0, 10000, 0, { integer: true }),
          m('critical_issues', '', 1, 0, 1000, 0, { integer: true }),
        ],
      };
    case 'gitleaks':
      return {
        entity,
        name: target,
        connector,
        kind: 'secret_scan',
        widget: 'generic',
        metrics: [m('findings', '', 0, 0, 10000, 0, { integer: true })],
      };
    case 'terraform':
      return {
        entity,
        name: target,
        connector,
        kind: 'terraform_workspace',
        widget: 'generic',
        metrics: [
          m('drifted_resources', '', Math.floor(h * 3), 0, 10000, 0, { integer: true }),
          m('resources', '', 140, 0, 100000, 0, { integer: true }),
        ],
      };
    default:
      return null;
  }
}

/** The main Deployment of a namespace, the one fixes act on. */
export const WORKLOADS: Record<string, string> = {
  shop: 'storefront-web',
  payments: 'checkout-api',
  default: 'app',
};

/** The services a project watches: its domains (probed directly) and every active watch. */
export function serviceSpecs(ctx: Context, project: Project): ServiceSpec[] {
  const out = new Map<string, ServiceSpec>();
  const probe = connectionsOf(ctx, project.id).uptimerobot ? 'uptimerobot' : 'probe';
  for (const d of project.domains) {
    const s = pingSpec(domainUrl(d).label, probe);
    out.set(s.entity, s);
  }
  for (const w of watchesOf(ctx, project.id)) {
    if (w.status === 'paused') continue;
    const s = watchSpec(w.connector, w.target);
    if (!s || out.has(s.entity)) continue;
    if (w.status !== 'healthy') s.failing = true;
    out.set(s.entity, s);
  }
  return [...out.values()];
}

/** Measured history of every service, kept in memory; older history is filled in on first sight. */
export class Metrics {
  private readonly states = new Map<string, Map<string, ServiceState>>();

  constructor(private readonly rand: () => number = Math.random) {}

  private state(projectId: string, spec: ServiceSpec, now: number): ServiceState {
    let byEntity = this.states.get(projectId);
    if (!byEntity) this.states.set(projectId, (byEntity = new Map()));
    let st = byEntity.get(spec.entity);
    if (!st || st.spec.widget !== spec.widget) {
      st = { spec, series: new Map(), units: new Map() };
      if (!spec.failing) this.backfill(st, now);
      byEntity.set(spec.entity, st);
    }
    st.spec = spec;
    return st;
  }

  /** A day of plausible history: 5-minute points, then 30-second points for the last hour. */
  private backfill(st: ServiceState, now: number) {
    for (const def of st.spec.metrics) {
      const pts: [number, number][] = [];
      let v = def.base;
      let counter = def.counter ? Math.max(0, def.base - 6) : 0;
      const push = (t: number) => {
        if (def.counter) {
          if (this.rand() < 0.02) counter += 1;
          pts.push([Math.round(t), counter]);
        } else {
          v = this.walk(def, v, def.base);
          pts.push([Math.round(t), v]);
        }
      };
      for (let t = now - 24 * 3600; t < now - 3600; t += 300) push(t);
      for (let t = now - 3600; t < now - 1; t += 30) push(t);
      st.series.set(def.name, pts);
      st.units.set(def.name, def.unit);
    }
  }

  private walk(def: MetricDef, v: number, target: number): number {
    if (def.vol === 0) return def.integer ? Math.round(target) : target;
    const scale = Math.max(Math.abs(target), Math.abs(def.base), 1e-6);
    let next = v + (target - v) * 0.25 + (this.rand() - 0.5) * 2 * def.vol * scale;
    next = Math.min(def.max, Math.max(def.min, next));
    return def.integer ? Math.round(next) : Math.round(next * 1000) / 1000;
  }

  /**
   * Moves every service of the project one step and answers the new samples. A fault pulls the
   * metrics it affects towards its own values.
   */
  step(projectId: string, specs: ServiceSpec[], faults: Fault[], now: number) {
    const samples: { entity: string; metric: string; unit: string; value: number; ts: number }[] =
      [];
    const live = new Set<string>();
    for (const spec of specs) {
      live.add(spec.entity);
      const st = this.state(projectId, spec, now);
      if (spec.failing) continue;
      const fault = faults.find((f) => f.entity === spec.entity && f.cleared_at === null);
      for (const def of spec.metrics) {
        const pts = st.series.get(def.name) ?? [];
        const prev = pts.length ? pts[pts.length - 1]![1] : def.base;
        let value: number;
        const forced = fault ? faultEffect(fault, def, prev, spec, this.rand) : undefined;
        if (forced !== undefined) value = forced;
        else if (def.counter) value = prev + (this.rand() < 0.01 ? 1 : 0);
        else value = this.walk(def, prev, def.base);
        const ts = Math.round(now * 1000) / 1000;
        pts.push([ts, value]);
        st.series.set(def.name, pts);
        st.units.set(def.name, def.unit);
        compact(pts, now);
        samples.push({ entity: spec.entity, metric: def.name, unit: def.unit, value, ts });
      }
    }
    const byEntity = this.states.get(projectId);
    if (byEntity) for (const e of [...byEntity.keys()]) if (!live.has(e)) byEntity.delete(e);
    return samples;
  }

  /** The last value of a metric, if measured. */
  last(projectId: string, entity: string, metric: string): number | undefined {
    const pts = this.states.get(projectId)?.get(entity)?.series.get(metric);
    return pts?.length ? pts[pts.length - 1]![1] : undefined;
  }

  /** The series of one service within the range, thinned to at most `maxPoints` points. */
  series(
    projectId: string,
    spec: ServiceSpec,
    range: number,
    now: number,
    maxPoints = 240,
  ): Record<string, MetricSeries> {
    const st = this.state(projectId, spec, now);
    const out: Record<string, MetricSeries> = {};
    for (const [name, pts] of st.series) {
      if (!pts.length) continue;
      const inRange = pts.filter((p) => p[0] >= now - range);
      out[name] = {
        unit: st.units.get(name) ?? '',
        last: pts[pts.length - 1]![1],
        points: thin(inRange, maxPoints),
      };
    }
    return out;
  }

  forget(projectId: string) {
    this.states.delete(projectId);
  }
}

/** Keeps memory bounded: points older than an hour are merged into 5-minute buckets. */
function compact(pts: [number, number][], now: number) {
  if (pts.length < 1600) return;
  const cut = now - 3600;
  const old = pts.filter((p) => p[0] < cut && p[0] >= now - 24 * 3600);
  const recent = pts.filter((p) => p[0] >= cut);
  const buckets = new Map<number, [number, number][]>();
  for (const p of old) {
    const b = Math.floor(p[0] / 300);
    const arr = buckets.get(b) ?? [];
    arr.push(p);
    buckets.set(b, arr);
  }
  const merged: [number, number][] = [...buckets.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([, arr]) => arr[arr.length - 1]!);
  let keep = recent;
  if (keep.length > 1200) keep = thin(keep, 1200);
  pts.splice(0, pts.length, ...merged, ...keep);
}

/** At most `max` points, spread evenly, always keeping the newest. */
function thin(pts: [number, number][], max: number): [number, number][] {
  if (pts.length <= max) return pts.map((p) => [p[0], p[1]]);
  const out: [number, number][] = [];
  const step = pts.length / max;
  for (let i = 0; i < max - 1; i++) {
    const p = pts[Math.floor(i * step)]!;
    out.push([p[0], p[1]]);
  }
  const last = pts[pts.length - 1]!;
  out.push([last[0], last[1]]);
  return out;
}

/** How a fault bends one metric; undefined leaves the metric to its random walk. */
function faultEffect(
  f: Fault,
  def: MetricDef,
  prev: number,
  spec: ServiceSpec,
  rand: () => number,
): number | undefined {
  const jitter = (x: number, r = 0.08) => x * (1 + (rand() - 0.5) * 2 * r);
  const total = spec.metrics.find((d) => d.name === 'pods_total')?.base ?? 3;
  switch (f.kind) {
    case 'down':
      if (def.name === 'up') return 0;
      if (def.name === 'status_code') return 502;
      if (def.name === 'latency_ms') return Math.round(jitter(9000, 0.2));
      if (def.name === 'uptime_24h') return Math.max(90, prev - 0.02);
      return undefined;
    case 'latency':
      if (def.name === 'latency_ms') return Math.round(jitter(2400, 0.25));
      if (def.name === 'status_code') return rand() < 0.3 ? 504 : 200;
      return undefined;
    case 'crashloop':
      if (def.name === 'pods_ready') return Math.max(0, total - 2 - (rand() < 0.3 ? 1 : 0));
      if (def.name === 'restarts') return prev + (rand() < 0.5 ? 1 : 0);
      if (def.name === 'memory_bytes') return jitter(def.base * 1.9, 0.05);
      return undefined;
    case 'evictions':
      if (def.name === 'memory_ratio') return Math.min(1, jitter(0.965, 0.01));
      if (def.name === 'evicted_keys') return prev + Math.floor(40 + rand() * 200);
      if (def.name === 'rejected_connections')
        return prev + (rand() < 0.4 ? Math.floor(1 + rand() * 5) : 0);
      return undefined;
    case 'cpu':
      if (def.name === 'cpu_percent') return Math.min(100, jitter(96, 0.03));
      return undefined;
    case 'status_check':
      if (def.name === 'status_check_failed') return 1;
      if (def.name === 'cpu_percent') return 0.5;
      if (def.name === 'up') return 0;
      return undefined;
    case 'errors':
      if (def.name === 'errors_per_hour') return jitter(def.base * 14, 0.2);
      if (def.name === 'users_affected') return Math.round(jitter(def.base * 9 + 20, 0.2));
      return undefined;
    case 'ci_failure':
      if (def.name === 'failed_runs_24h') return Math.max(prev, def.base + 3);
      return undefined;
  }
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

const metricsByCtx = new WeakMap<Context, Metrics>();

/** The one metric history of this core. */
export function metricsOf(ctx: Context): Metrics {
  let mm = metricsByCtx.get(ctx);
  if (!mm) metricsByCtx.set(ctx, (mm = new Metrics()));
  return mm;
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
