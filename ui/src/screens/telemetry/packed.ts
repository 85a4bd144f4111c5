/**
 * The telemetry snapshot in a form that crosses from a worker cheaply: every series' points in
 * one Float64Array (moved, not copied) and a small description of each service. A thousand
 * watched services send over half a million points per poll; cloning them as nested arrays
 * would cost the window as much as parsing them did.
 */
import { CoreError, errorText } from '../../core/errors';
import { coreRequest } from '../../core/request';
import type { CoreConnection } from '../../core/types';
import { TelemetrySnapshot, type MetricSeries, type Point, type ServiceTelemetry } from './types';

/** One series: name, unit, last value (null: none), first point's index, point count. */
type PackedSeries = [string, string, number | null, number, number];

interface PackedService extends Omit<ServiceTelemetry, 'metrics'> {
  metrics: PackedSeries[];
}

export interface PackedSnapshot {
  updated_at: number;
  services: PackedService[];
  /** Time, value, time, value... of every series in turn. */
  points: Float64Array;
}

/** A failure as it crosses back from the worker. */
export interface PackedFailure {
  message: string;
  status: number;
  code: string;
}

export function packSnapshot(snapshot: TelemetrySnapshot): PackedSnapshot {
  let total = 0;
  for (const s of snapshot.services)
    for (const series of s.metrics.values()) total += series.points.length;
  const points = new Float64Array(total * 2);
  let at = 0;
  const services = snapshot.services.map((s): PackedService => {
    const metrics: PackedSeries[] = [];
    for (const [name, series] of s.metrics) {
      const first = at;
      for (const p of series.points) {
        points[2 * at] = p[0];
        points[2 * at + 1] = p[1];
        at++;
      }
      metrics.push([name, series.unit, series.last ?? null, first, at - first]);
    }
    return { ...s, metrics };
  });
  return { updated_at: snapshot.updated_at, services, points };
}

export function unpackSnapshot(packed: PackedSnapshot): TelemetrySnapshot {
  const { points } = packed;
  const services = packed.services.map((s): ServiceTelemetry => {
    const metrics = new Map<string, MetricSeries>();
    for (const [name, unit, last, first, count] of s.metrics) {
      metrics.set(name, new StoredSeries(unit, last ?? undefined, points, first, count));
    }
    return { ...s, metrics };
  });
  return { updated_at: packed.updated_at, services };
}

/**
 * A series whose points stay in the shared array until something reads them: only the cards in
 * view draw their sparklines, while the table and the figures read the last values alone.
 */
class StoredSeries implements MetricSeries {
  private list: Point[] | undefined;

  constructor(
    readonly unit: string,
    readonly last: number | undefined,
    private readonly all: Float64Array,
    private readonly first: number,
    private readonly count: number,
  ) {}

  get points(): Point[] {
    if (!this.list) {
      const list = new Array<Point>(this.count);
      for (let i = 0; i < this.count; i++) {
        const k = 2 * (this.first + i);
        list[i] = [this.all[k]!, this.all[k + 1]!];
      }
      this.list = list;
    }
    return this.list;
  }
}

/** Reads and checks one telemetry answer (in the worker, or here where there is none). */
export async function readPacked(path: string, core: CoreConnection): Promise<PackedSnapshot> {
  return packSnapshot(await coreRequest(path, TelemetrySnapshot, { core }));
}

export function failureOf(err: unknown): PackedFailure {
  return err instanceof CoreError
    ? { message: err.message, status: err.status, code: err.code }
    : { message: errorText(err), status: 0, code: '' };
}
