import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { SERIES_LIMIT, mergeTelemetry } from './merge';
import {
  ServiceTelemetry,
  type LiveSample,
  type MetricSeries,
  type Point,
  type TelemetrySnapshot,
} from './types';

type MetricsWire = v.InferInput<typeof ServiceTelemetry>['metrics'];
function service(entity: string, status: string, metrics: MetricsWire = {}): ServiceTelemetry {
  const wire = {
    entity,
    name: entity,
    connector: 'ping',
    kind: 'http',
    widget: 'ping',
    status,
    metrics,
  };
  return v.parse(ServiceTelemetry, wire);
}

// A series as the views read it: its unit, last value and points.
const read = (s: MetricSeries | undefined) => s && { unit: s.unit, last: s.last, points: s.points };

const snap = (services: ServiceTelemetry[], updated_at = 1000): TelemetrySnapshot => ({
  updated_at,
  services,
});
const sample = (
  entity: string,
  metric: string,
  value: number,
  ts: number,
  unit = '',
): LiveSample => ({
  entity,
  metric,
  value,
  ts,
  unit,
});

describe('merging live samples', () => {
  it('applies only samples newer than the snapshot minus one second, in arrival order', () => {
    const api = service('api', 'ok', { latency_ms: { unit: 'ms', last: 10, points: [[990, 10]] } });
    const merged = mergeTelemetry(snap([api]), [
      sample('api', 'latency_ms', 99, 999), // taken before the snapshot: already in it
      sample('api', 'latency_ms', 20, 999.5),
      sample('api', 'latency_ms', 30, 1001),
    ]);
    expect(read(merged[0]!.metrics.get('latency_ms'))).toEqual({
      unit: 'ms',
      last: 30,
      points: [
        [990, 10],
        [999.5, 20],
        [1001, 30],
      ],
    });
    // The snapshot itself is never changed.
    expect(api.metrics.get('latency_ms')!.points).toHaveLength(1);
  });

  it('returns services without samples as the same object, and ignores unknown entities', () => {
    const a = service('a', 'warning');
    const b = service('b', 'ok');
    const merged = mergeTelemetry(snap([a, b]), [
      sample('a', 'latency_ms', 5, 1001),
      sample('ghost', 'up', 0, 1002),
    ]);
    expect(merged).toHaveLength(2);
    expect(merged[1]).toBe(b);
    expect(merged[0]).not.toBe(a);
  });

  it('creates a new series with the sample unit, after the snapshot metrics', () => {
    const a = service('a', 'ok', { up: { unit: '', last: 1, points: [] } });
    const merged = mergeTelemetry(snap([a]), [sample('a', 'cpu_percent', 42, 1001, '%')]);
    expect(read(merged[0]!.metrics.get('cpu_percent'))).toEqual({
      unit: '%',
      last: 42,
      points: [[1001, 42]],
    });
    expect([...merged[0]!.metrics.keys()]).toEqual(['up', 'cpu_percent']);
  });

  it(`keeps at most ${SERIES_LIMIT} points per series, the newest`, () => {
    const points = Array.from({ length: SERIES_LIMIT }, (_, i): [number, number] => [i, i]);
    const a = service('a', 'ok', { latency_ms: { unit: 'ms', last: 0, points } });
    const merged = mergeTelemetry(snap([a], 0), [
      sample('a', 'latency_ms', 1, 500),
      sample('a', 'latency_ms', 2, 501),
    ]);
    const out = merged[0]!.metrics.get('latency_ms')!.points;
    expect(out).toHaveLength(SERIES_LIMIT);
    expect(out[0]).toEqual([2, 2]);
    expect(out[out.length - 1]).toEqual([501, 2]);
  });

  it.each<[string, string, number[], string]>([
    ['up 0 turns a healthy service critical', 'ok', [0], 'critical'],
    ['up 0 beats a warning', 'warning', [0], 'critical'],
    ['up 1 after 0 returns to the snapshot status', 'warning', [0, 1], 'warning'],
    ['up 1 after 0 on an unknown service reads ok', 'unknown', [0, 1], 'ok'],
    ['any sample lifts unknown to ok', 'unknown', [1], 'ok'],
    ['a critical snapshot stays critical with up 1', 'critical', [1], 'critical'],
  ])('%s', (_name, status, ups, expected) => {
    const merged = mergeTelemetry(
      snap([service('a', status)]),
      ups.map((v, i) => sample('a', 'up', v, 1001 + i)),
    );
    expect(merged[0]!.status).toBe(expected);
  });

  it('reads up = 0 from the snapshot series when another metric moves', () => {
    const a = service('a', 'ok', { up: { last: 0, points: [[999, 0]] } });
    expect(mergeTelemetry(snap([a]), [sample('a', 'latency_ms', 3, 1001)])[0]!.status).toBe(
      'critical',
    );
  });

  it('merges the kept samples into a new range snapshot', () => {
    const samples = [sample('a', 'latency_ms', 7, 2001), sample('a', 'latency_ms', 8, 2002)];
    const oneHour = snap(
      [service('a', 'ok', { latency_ms: { last: 1, points: [[1990, 1]] } })],
      2000,
    );
    const sixHours = snap(
      [
        service('a', 'ok', {
          latency_ms: {
            last: 1,
            points: [
              [1000, 5],
              [1990, 1],
            ],
          },
        }),
      ],
      2000.5,
    );
    expect(mergeTelemetry(oneHour, samples)[0]!.metrics.get('latency_ms')!.points).toHaveLength(3);
    expect(mergeTelemetry(sixHours, samples)[0]!.metrics.get('latency_ms')!.points).toEqual([
      [1000, 5],
      [1990, 1],
      [2001, 7],
      [2002, 8],
    ]);
  });

  it('treats metric names like "constructor" and "__proto__" as plain names', () => {
    const a = service(
      'a',
      'ok',
      JSON.parse('{"__proto__": {"unit": "", "last": 1, "points": [[990, 1]]}}'),
    );
    const merged = mergeTelemetry(snap([a]), [
      sample('a', 'constructor', 3, 1001),
      sample('a', '__proto__', 4, 1002),
    ]);
    const metrics = merged[0]!.metrics;
    expect([...metrics.keys()]).toEqual(['__proto__', 'constructor']);
    expect(read(metrics.get('constructor'))).toEqual({ unit: '', last: 3, points: [[1001, 3]] });
    expect(metrics.get('__proto__')!.points).toEqual([
      [990, 1],
      [1002, 4],
    ]);
  });

  it('is empty before the first snapshot', () => {
    expect(mergeTelemetry(undefined, [sample('a', 'up', 0, 1)])).toEqual([]);
  });
});

describe('merging message after message', () => {
  const api = () =>
    service('api', 'ok', { latency_ms: { unit: 'ms', last: 10, points: [[990, 10]] } });
  const db = () => service('db', 'ok', { latency_ms: { unit: 'ms', last: 5, points: [[990, 5]] } });

  it('keeps the objects of services whose samples did not change, and the list when none did', () => {
    const snapshot = snap([api(), db(), service('idle', 'ok')]);
    const first = [sample('api', 'latency_ms', 11, 1001), sample('db', 'latency_ms', 6, 1001)];
    const one = mergeTelemetry(snapshot, first);
    // The next message carries samples of the database alone.
    const second = [...first, sample('db', 'latency_ms', 7, 1006)];
    const two = mergeTelemetry(snapshot, second);
    expect(two[0]).toBe(one[0]);
    expect(two[1]).not.toBe(one[1]);
    expect(two[2]).toBe(snapshot.services[2]);
    expect(read(two[1]!.metrics.get('latency_ms'))).toEqual({
      unit: 'ms',
      last: 7,
      points: [
        [990, 5],
        [1001, 6],
        [1006, 7],
      ],
    });
    // A message with nothing for this snapshot's services changes nothing.
    expect(mergeTelemetry(snapshot, [...second, sample('gone', 'latency_ms', 1, 1007)])).toBe(two);
  });

  it('moves a service back to its snapshot once its samples left the buffer', () => {
    const snapshot = snap([api(), db()]);
    const a = sample('api', 'latency_ms', 11, 1001);
    const b = sample('db', 'latency_ms', 6, 1002);
    mergeTelemetry(snapshot, [a, b]);
    const later = mergeTelemetry(snapshot, [b]);
    expect(later[0]).toBe(snapshot.services[0]);
    expect(later[1]!.metrics.get('latency_ms')!.last).toBe(6);
  });

  it('lands the samples after a poll in the new snapshot, dropping those it already holds', () => {
    const before = snap([api(), db()], 1000);
    const buffer = [sample('api', 'latency_ms', 11, 1001), sample('db', 'latency_ms', 6, 1002)];
    mergeTelemetry(before, buffer);
    // The poll's answer already holds the first two samples; the message after it is new.
    const polled = snap(
      [
        service('db', 'warning', { latency_ms: { unit: 'ms', last: 6, points: [[1002, 6]] } }),
        service('api', 'ok', { latency_ms: { unit: 'ms', last: 11, points: [[1001, 11]] } }),
      ],
      1010,
    );
    const merged = mergeTelemetry(polled, [...buffer, sample('api', 'latency_ms', 12, 1015)]);
    expect(merged[0]).toBe(polled.services[0]);
    expect(merged[1]!.entity).toBe('api');
    expect(read(merged[1]!.metrics.get('latency_ms'))).toEqual({
      unit: 'ms',
      last: 12,
      points: [
        [1001, 11],
        [1015, 12],
      ],
    });
  });

  it("reads a moved series' stored points only when its points are read", () => {
    let reads = 0;
    const stored: MetricSeries = {
      unit: 'ms',
      last: 10,
      get points() {
        reads++;
        return [[990, 10] as Point];
      },
    };
    const s = { ...api(), metrics: new Map([['latency_ms', stored]]) };
    const merged = mergeTelemetry(snap([s]), [sample('api', 'latency_ms', 11, 1001)]);
    const series = merged[0]!.metrics.get('latency_ms')!;
    expect(series.last).toBe(11);
    expect(reads).toBe(0);
    expect(series.points).toEqual([
      [990, 10],
      [1001, 11],
    ]);
    expect(reads).toBe(1);
  });
});
