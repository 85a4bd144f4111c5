/** Keeps the polled telemetry snapshot moving with the live samples that arrive between polls. */
import type { LiveSample, MetricSeries, Point, ServiceTelemetry, TelemetrySnapshot } from './types';

/** Points kept per series, so a long-open window never grows a series without bound. */
export const SERIES_LIMIT = 240;

/**
 * Samples taken after the snapshot (with a second of slack for clock rounding) are applied to
 * their service in arrival order. Services without samples are returned unchanged (same object),
 * and so is a service whose samples are the same ones as at the previous merge over this
 * snapshot: keyed rows and cards that did not move are not redrawn, and when nothing moved at
 * all the previous list itself comes back.
 */
export function mergeTelemetry(
  snapshot: TelemetrySnapshot | undefined,
  samples: readonly LiveSample[],
): ServiceTelemetry[] {
  if (!snapshot) return [];
  const services = snapshot.services;
  const since = snapshot.updated_at - 1;
  const index = entityIndex(snapshot);
  // Only the services that have samples get a list: with a thousand services, most have none.
  const bySlot = new Map<number, LiveSample[]>();
  for (const s of samples) {
    if (!(s.ts > since)) continue;
    const slot = index.get(s.entity);
    if (slot === undefined) continue;
    const list = bySlot.get(slot);
    if (list) list.push(s);
    else bySlot.set(slot, [s]);
  }
  const previous = lastMerges.get(snapshot);
  let result: ServiceTelemetry[];
  if (bySlot.size === 0) {
    result = services;
  } else if (previous && sameSlots(previous.bySlot, bySlot)) {
    // Every service kept its samples (a message for another snapshot, or none that apply).
    return previous.merged;
  } else {
    result = services.slice();
    for (const [slot, own] of bySlot) {
      const before = previous?.bySlot.get(slot);
      result[slot] =
        before && sameSamples(before, own)
          ? previous!.merged[slot]!
          : applySamples(services[slot]!, own);
    }
  }
  lastMerges.set(snapshot, { bySlot, merged: result });
  return result;
}

interface Merge {
  bySlot: Map<number, LiveSample[]>;
  merged: ServiceTelemetry[];
}

// The last merge over each snapshot: messages arrive many times between polls, and each moves
// only the few services it carries samples for.
const lastMerges = new WeakMap<TelemetrySnapshot, Merge>();

/** The same samples (the very objects, in order): the buffer keeps them as they came. */
function sameSamples(a: readonly LiveSample[], b: readonly LiveSample[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function sameSlots(a: Map<number, LiveSample[]>, b: Map<number, LiveSample[]>): boolean {
  if (a.size !== b.size) return false;
  for (const [slot, list] of b) {
    const other = a.get(slot);
    if (!other || !sameSamples(other, list)) return false;
  }
  return true;
}

// Where each entity stands in a snapshot, worked out once per snapshot rather than per message.
const indexes = new WeakMap<TelemetrySnapshot, Map<string, number>>();

function entityIndex(snapshot: TelemetrySnapshot): Map<string, number> {
  let index = indexes.get(snapshot);
  if (!index) {
    index = new Map();
    const services = snapshot.services;
    // A repeated entity takes its samples at its first place, as the keyed views show it once.
    for (let i = services.length - 1; i >= 0; i--) index.set(services[i]!.entity, i);
    indexes.set(snapshot, index);
  }
  return index;
}

function applySamples(service: ServiceTelemetry, samples: LiveSample[]): ServiceTelemetry {
  // A service has a handful of metrics: a short list beats a map here, message after message.
  const names: string[] = [];
  const lasts: number[] = [];
  for (const s of samples) {
    const i = names.indexOf(s.metric);
    if (i < 0) {
      names.push(s.metric);
      lasts.push(s.value);
    } else {
      lasts[i] = s.value;
    }
  }
  // Metric names come from the core: a Map, so "constructor" is just a name.
  const metrics = new Map(service.metrics);
  for (let i = 0; i < names.length; i++) {
    const name = names[i]!;
    const base = service.metrics.get(name);
    const unit = base ? base.unit : (samples.find((s) => s.metric === name)?.unit ?? '');
    metrics.set(name, new LiveSeries(unit, lasts[i]!, base, name, samples));
  }
  let status = service.status;
  if (metrics.get('up')?.last === 0) status = 'critical';
  else if (service.status === 'unknown') status = 'ok';
  return { ...service, metrics, status };
}

/**
 * A series moved on by live samples. Its points are joined only when something reads them: with a
 * thousand services most are never drawn (only the viewport's cards are), while every message
 * moves the last values that the figures read. One object per moved series, and no copy of the
 * samples: this runs for every metrics message.
 */
class LiveSeries implements MetricSeries {
  readonly unit: string;
  readonly last: number;
  /** The snapshot's series, read only when the points are: most are never drawn. */
  private readonly base: MetricSeries | undefined;
  private readonly metric: string;
  /** The service's samples, of every metric, in arrival order. */
  private readonly samples: readonly LiveSample[];
  private joined: Point[] | undefined;

  constructor(
    unit: string,
    last: number,
    base: MetricSeries | undefined,
    metric: string,
    samples: readonly LiveSample[],
  ) {
    this.unit = unit;
    this.last = last;
    this.base = base;
    this.metric = metric;
    this.samples = samples;
    this.joined = undefined;
  }

  get points(): Point[] {
    if (!this.joined) {
      const all = this.base ? this.base.points.slice() : [];
      for (const s of this.samples) if (s.metric === this.metric) all.push([s.ts, s.value]);
      this.joined = all.length > SERIES_LIMIT ? all.slice(all.length - SERIES_LIMIT) : all;
    }
    return this.joined;
  }
}
