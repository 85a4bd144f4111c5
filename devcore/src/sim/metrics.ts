import type { Context } from '../context.js';
import type { Fault } from './model.js';
import type { MetricSeries } from './services.js';
import type { MetricDef, ServiceSpec } from './service-specs.js';

/*
 * The metric histories of the simulated services: random walks around each metric's base, bent by
 * the faults on the service, kept per range and thinned for the answer.
 */

interface ServiceState {
  spec: ServiceSpec;
  series: Map<string, [number, number][]>;
  units: Map<string, string>;
}

const RANGES: Record<string, number> = { '1h': 3600, '6h': 6 * 3600, '24h': 24 * 3600 };

export const rangeSeconds = (r: string | null | undefined) => RANGES[r ?? '1h'];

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

const metricsByCtx = new WeakMap<Context, Metrics>();

/** The one metric history of this core. */
export function metricsOf(ctx: Context): Metrics {
  let mm = metricsByCtx.get(ctx);
  if (!mm) metricsByCtx.set(ctx, (mm = new Metrics()));
  return mm;
}
