import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { healthLabel, healthTone, markerTone, statusRank } from './status';
import { ServiceTelemetry } from './types';
import {
  endpointsLine,
  genericMetrics,
  nowCell,
  orderRows,
  responseRows,
  statusCodeCell,
  subLine,
  upCell,
} from './view';

type Wire = v.InferInput<typeof ServiceTelemetry>;
function svc(extra: Partial<Wire>): ServiceTelemetry {
  const wire = {
    entity: 'e',
    name: 'n',
    connector: 'aws',
    kind: 'ec2_instance',
    widget: 'x',
    status: 'ok',
    metrics: {},
    ...extra,
  };
  return v.parse(ServiceTelemetry, wire);
}
const series = (last: number, unit = '') => ({ unit, last, points: [] as [number, number][] });

describe('service status table', () => {
  it.each([
    ['critical', 'failing', 'red', 0, 'critical'],
    ['warning', 'degraded', 'amber', 1, 'warning'],
    ['unknown', 'no data', 'grey', 2, 'neutral'],
    ['ok', 'healthy', 'green', 3, 'ok'],
  ])('%s', (status, label, tone, rank, marker) => {
    expect([
      healthLabel(status),
      healthTone(status),
      statusRank(status),
      markerTone(status),
    ]).toEqual([label, tone, rank, marker]);
  });
});

describe('live response table', () => {
  it('keeps probed services, worst first then by name', () => {
    const rows = responseRows([
      svc({ name: 'beta', status: 'ok', metrics: { latency_ms: series(1) } }),
      svc({ name: 'alpha', status: 'ok', metrics: { up: series(1) } }),
      svc({ name: 'zed', status: 'critical', metrics: { up: series(0) } }),
      svc({ name: 'cpu only', status: 'critical', metrics: { cpu_percent: series(1) } }),
    ]);
    expect(rows.map((r) => r.name)).toEqual(['zed', 'alpha', 'beta']);
  });

  describe('reusing the previous order', () => {
    const a = svc({ entity: 'a', name: 'alpha', status: 'ok', metrics: { up: series(1) } });
    const b = svc({ entity: 'b', name: 'beta', status: 'ok', metrics: { up: series(1) } });
    const c = svc({ entity: 'c', name: 'gamma', status: 'warning', metrics: { up: series(1) } });
    const before = orderRows([a, b, c]);
    it.each<[string, ServiceTelemetry[], string[]]>([
      [
        'same statuses and names: the new objects in the old order',
        [{ ...b }, { ...c }, { ...a }],
        ['gamma', 'alpha', 'beta'],
      ],
      [
        'a status changed: sorted again',
        [{ ...a, status: 'critical' }, b, c],
        ['alpha', 'gamma', 'beta'],
      ],
      [
        'a name changed: sorted again',
        [a, { ...b, name: 'aardvark' }, c],
        ['gamma', 'aardvark', 'alpha'],
      ],
      [
        'another service in the same count: sorted again',
        [a, b, svc({ entity: 'd', name: 'delta', status: 'ok', metrics: { up: series(1) } })],
        ['alpha', 'beta', 'delta'],
      ],
      ['an entity twice: sorted again', [a, { ...a }, c], ['gamma', 'alpha', 'alpha']],
    ])('%s', (_name, next, names) => {
      const { rows, at } = orderRows(next, before);
      expect(rows.map((r) => r.name)).toEqual(names);
      for (const r of rows) expect(next).toContain(r);
      for (const [entity, i] of at) expect(rows[i]!.entity).toBe(entity);
    });
  });

  it.each([
    [1, '1 endpoint, probed every 30 s'],
    [2, '2 endpoints, probed every 30 s'],
  ])('%i', (n, text) => expect(endpointsLine(n)).toBe(text));

  it.each<[string, Partial<Wire>, string, string, string]>([
    ['nothing measured', {}, 'no response', '—', '—'],
    [
      'down',
      { metrics: { latency_ms: series(12.6), status_code: series(0) } },
      '13 ms',
      'down',
      '—',
    ],
    [
      'availability 0',
      { availability: 0, metrics: { status_code: series(200) } },
      'no response',
      '200',
      '0%',
    ],
    [
      'uptime beats availability',
      { availability: 50, metrics: { uptime_24h: series(99.953) } },
      'no response',
      '—',
      '99.95%',
    ],
  ])('%s', (_name, extra, now, code, up) => {
    const s = svc(extra);
    expect([nowCell(s), statusCodeCell(s), upCell(s)]).toEqual([now, code, up]);
  });
});

describe('cards', () => {
  it.each<[Partial<Wire>, string]>([
    [{ widget: 'instance', metrics: { cpu_percent: series(3) } }, 'CloudWatch · ec2_instance'],
    [{ widget: 'instance' }, 'ec2_instance'],
    [{ widget: 'ping', name: 'api.example.com' }, 'ping · api.example.com'],
    [{ widget: 'pods' }, 'Kubernetes namespace'],
    [{ widget: 'cache' }, 'Redis'],
    [{ widget: 'queue', kind: 'sqs_queue_x' }, 'aws · sqs queue_x'],
  ])('sub line of %o', (extra, text) => {
    expect(subLine(svc(extra))).toBe(text);
  });

  it('lists a generic card’s metrics in snapshot order without up', () => {
    const s = svc({ metrics: { up: series(1), depth: series(3), age_s: series(4) } });
    expect(genericMetrics(s).map(([n]) => n)).toEqual(['depth', 'age_s']);
  });
});
