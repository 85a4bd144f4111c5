import * as v from 'valibot';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LiveEvent } from '../../core/types';
import type { ConnectorRecord } from '../connectors/catalog/types';
import type { WatchRecord } from '../connectors/logic';
import { Incident } from '../../domain/incidents/schema';
import type { IncidentWire } from '../../domain/incidents/types';
import { ServiceTelemetry } from '../telemetry/types';
import {
  FEED_LIMIT,
  countSources,
  dashboardTab,
  decisionBanner,
  doneAndVerified,
  eventFeed,
  feedTone,
  glyphRisk,
  incidentMeta,
  kpis,
  medianResponseMs,
  pendingDecisions,
  pendingNote,
  proposalLine,
  reasonLine,
  subItems,
  urgentIncident,
} from './logic';

const NOW = 1_750_000_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
});
afterEach(() => vi.useRealTimers());

const inc = (id: string, status: string, extra: Partial<IncidentWire> = {}) =>
  v.parse(Incident, {
    id,
    title: `title ${id}`,
    status,
    opened_at: NOW - 60,
    ...extra,
  });
const watch = (
  id: string,
  connector: string,
  status: string,
  last_error?: string,
): WatchRecord => ({
  watch_id: id,
  connector,
  target: id,
  interval: 60,
  status,
  ...(last_error ? { last_error } : {}),
});
const connector = (id: string, status = 'connected'): ConnectorRecord => ({
  id,
  name: id.toUpperCase(),
  category: 'cloud',
  description: '',
  status,
  auth_fields: [],
  read_capabilities: [],
  write_capabilities: [],
  supports_watch: true,
});
const ping = (entity: string, latency?: number, status = 'ok', widget = 'ping') =>
  v.parse(ServiceTelemetry, {
    entity,
    name: entity,
    connector: 'probe',
    kind: 'http',
    widget,
    status,
    metrics: latency === undefined ? {} : { latency_ms: { unit: 'ms', last: latency, points: [] } },
  });

describe('counts from the sources', () => {
  it('separates configured, active, unhealthy, open, awaiting and degraded', () => {
    const counts = countSources(
      [
        inc('a', 'awaiting_approval'),
        inc('b', 'abstained'),
        inc('c', 'recovered'),
        inc('d', 'diagnosed'),
        inc('e', 'something_new'),
      ],
      [
        watch('w1', 'aws', 'healthy'),
        watch('w2', 'aws', 'paused'),
        watch('w3', 'k8s', 'auth_error', 'first'),
        watch('w4', 'k8s', 'timeout', 'second'),
        // A failing watch of a connector that is not configured degrades nothing.
        watch('w5', 'gone', 'auth_error'),
      ],
      [connector('aws'), connector('k8s'), connector('idle', 'unconfigured')],
    );
    expect(counts.configured.map((c) => c.id)).toEqual(['aws', 'k8s']);
    expect(counts.active.map((w) => w.watch_id)).toEqual(['w1', 'w3', 'w4', 'w5']);
    expect(counts.unhealthy.map((w) => w.watch_id)).toEqual(['w3', 'w4', 'w5']);
    // Abstained counts as open here, unlike the sidebar badge; unknown statuses do not.
    expect(counts.open.map((i) => i.id)).toEqual(['a', 'b', 'd']);
    expect(counts.awaiting.map((i) => i.id)).toEqual(['a']);
    expect(counts.degraded.map((d) => [d.connector.id, d.watch.last_error])).toEqual([
      ['k8s', 'first'],
    ]);
  });
});

describe('decision banner', () => {
  const of = (awaiting: number[], open: number, active: number) => ({
    awaiting: awaiting.map((age, i) => inc(`a${i}`, 'awaiting_approval', { opened_at: NOW - age })),
    open: Array.from({ length: open }, (_, i) => inc(`o${i}`, 'open')),
    active: Array.from({ length: active }, (_, i) => watch(`w${i}`, 'aws', 'healthy')),
  });
  it.each([
    // awaiting ages (s), open, active → kind, count, heading, line
    [
      [3 * 3600 + 1200, 300],
      2,
      5,
      'decision',
      '2 decisions',
      ' need your attention',
      'Oldest has waited 3h',
    ],
    [[59], 1, 0, 'decision', '1 decision', ' need your attention', 'Oldest has waited 59s'],
    [[300, 299], 0, 0, 'decision', '2 decisions', ' need your attention', 'Oldest has waited 5m'],
    [[], 1, 1, 'incident', '', '1 incident open', 'Tovra is watching 1 signal'],
    [
      [],
      3,
      0,
      'incident',
      '',
      '3 incidents open',
      'Nothing is being monitored. Start watches from Watchers.',
    ],
    [[], 0, 12, 'quiet', '', 'All quiet', 'Tovra is watching 12 signals'],
    [
      [],
      0,
      0,
      'none',
      '',
      'No watches yet',
      'Nothing is being monitored. Start watches from Watchers.',
    ],
  ])('awaiting %j, open %i, active %i', (ages, open, active, kind, count, heading, line) => {
    const accent = kind === 'decision';
    expect(decisionBanner(of(ages, open, active))).toEqual({ kind, accent, count, heading, line });
  });
});

describe('median response time', () => {
  it.each([
    ['four values: the upper middle', [10, 20, 30, 40], 30],
    ['one value, rounded', [15.6], 16],
    ['odd count', [300, 5, 40], 40],
    ['unsorted even count', [40, 10, 30, 20], 30],
    ['none', [], undefined],
  ])('%s', (_name, values, expected) => {
    expect(medianResponseMs(values.map((v, i) => ping(`p${i}`, v)))).toBe(expected);
  });

  it('reads only ping services that have a value', () => {
    const services = [
      ping('a', 500, 'ok', 'instance'),
      ping('b', undefined),
      ping('c', 12),
      {
        ...ping('d'),
        metrics: new Map([['latency_ms', { unit: '', last: undefined, points: [] }]]),
      },
    ];
    expect(medianResponseMs(services)).toBe(12);
  });
});

describe('KPIs', () => {
  it.each([
    ['all healthy', ['healthy', 'healthy'], 2, false],
    ['one failing', ['healthy', 'auth_error'], 1, true],
    ['none', [], 0, false],
  ])('watches: %s', (_name, statuses, healthy, warning) => {
    const active = statuses.map((s, i) => watch(`w${i}`, 'aws', s));
    const k = kpis(
      { open: [], active, unhealthy: active.filter((w) => w.status !== 'healthy') },
      [],
    );
    expect([k.healthy, k.active, k.watchWarning]).toEqual([healthy, statuses.length, warning]);
  });

  it('counts failing services and leaves both telemetry figures empty without telemetry', () => {
    const services = [
      ping('a', 10, 'critical'),
      ping('b', 30, 'warning'),
      ping('c', 20, 'critical'),
    ];
    const counts = { open: [inc('x', 'open')], active: [], unhealthy: [] };
    expect(kpis(counts, services)).toMatchObject({ open: 1, medianMs: 20, failing: 2 });
    expect(kpis(counts, undefined)).toMatchObject({
      open: 1,
      medianMs: undefined,
      failing: undefined,
    });
  });
});

describe('event feed', () => {
  const ev = (
    event_id: string,
    summary: string,
    timestamp = '2025-06-01T10:00:00Z',
  ): LiveEvent => ({
    event_id,
    summary,
    timestamp,
    connector: 'aws',
  });
  const keys = (items: { event: LiveEvent }[]) => items.map((i) => i.event.summary);

  it.each([
    [
      'live first, then recent',
      [ev('1', 'L1'), ev('2', 'L2')],
      [ev('3', 'R1')],
      ['L1', 'L2', 'R1'],
    ],
    [
      'a live event repeated in the activity answer appears once',
      [ev('1', 'L1')],
      [ev('1', 'R-dup'), ev('3', 'R')],
      ['L1', 'R'],
    ],
    [
      'empty ids fall back to time and summary',
      [ev('', 'same')],
      [ev('', 'same'), ev('', 'same', '2025-06-01T10:00:01Z')],
      ['same', 'same'],
    ],
    [
      'duplicates inside the live list keep the first',
      [ev('9', 'new'), ev('9', 'old')],
      undefined,
      ['new'],
    ],
    ['no activity answer', [ev('1', 'L1')], undefined, ['L1']],
  ])('%s', (_name, live, recent, expected) => {
    expect(keys(eventFeed(live, recent))).toEqual(expected);
  });

  it('keeps the first 25 of 200 live and 30 recent events, with unique keys', () => {
    const live = Array.from({ length: 200 }, (_, i) => ev(`l${i}`, `live ${i}`));
    const recent = Array.from({ length: 30 }, (_, i) => ev(`r${i}`, `recent ${i}`));
    const feed = eventFeed(live, recent);
    expect(feed).toHaveLength(FEED_LIMIT);
    expect(feed[24]!.event.summary).toBe('live 24');
    expect(
      eventFeed(live.slice(0, 20), recent)
        .map((f) => f.key)
        .slice(18),
    ).toEqual(['l18', 'l19', 'r0', 'r1', 'r2', 'r3', 'r4']);
  });

  it.each([
    ['critical', 'critical'],
    ['error', 'critical'],
    ['warning', 'warning'],
    ['info', 'none'],
    [undefined, 'none'],
  ])('severity %s gives a %s bar', (severity, tone) => {
    expect(feedTone(severity)).toBe(tone);
  });
});

describe('most urgent incident', () => {
  it.each([
    ['awaiting approval beats everything', ['open', 'stalled', 'awaiting_approval'], 'i2'],
    ['stalled before abstained before open', ['open', 'abstained', 'stalled'], 'i2'],
    ['equal statuses keep list order', ['diagnosing', 'open', 'open'], 'i1'],
    ['diagnosed is the least urgent', ['diagnosed', 'executing'], 'i1'],
    ['closed and unknown statuses are skipped', ['recovered', 'weird', 'diagnosed'], 'i2'],
    ['nothing open', ['recovered', 'dismissed'], undefined],
  ])('%s', (_name, statuses, expected) => {
    expect(urgentIncident(statuses.map((s, i) => inc(`i${i}`, s)))?.id).toBe(expected);
  });
});

describe('urgent card lines', () => {
  it.each([
    [
      'the diagnosis',
      {
        diagnosis: { diagnosis: { summary: 'OOM in checkout' } },
        timeline: [{ ts: 1, kind: 'open', text: 't' }],
      },
      'OOM in checkout',
    ],
    [
      'else the last timeline text',
      {
        timeline: [
          { ts: 1, kind: 'open', text: 'old' },
          { ts: 2, kind: 'open', text: 'new' },
        ],
      },
      'new',
    ],
    ['else collecting', { timeline: [{ ts: 1, kind: 'open', text: '' }] }, 'Collecting evidence…'],
  ])('reason: %s', (_name, extra, expected) => {
    expect(reasonLine(inc('x', 'open', extra as Partial<IncidentWire>))).toBe(expected);
  });

  it('writes the meta and proposal lines', () => {
    const i = inc('inc-7', 'awaiting_approval', {
      opened_at: NOW - 300,
      connectors: ['kubernetes', 'sentry'],
    });
    expect(incidentMeta(i)).toBe('inc-7 · opened 5m ago · kubernetes, sentry');
    expect(incidentMeta({ ...i, connectors: [] })).toBe('inc-7 · opened 5m ago');
    expect(
      proposalLine({
        action_id: 'scale',
        target: 'shop/web',
        risk: 'low',
        blast_radius: ['a', 'b'],
      }),
    ).toBe(' Proposed: scale on shop/web · low risk · blast radius 2');
  });

  it.each([
    [{ risk: 'high' }, 'high'],
    [{ risk: 'low' }, 'low'],
    [{ risk: 'medium' }, 'medium'],
    [{}, 'medium'],
    [{ risk: 'extreme' }, 'medium'],
    [undefined, 'medium'],
  ])('glyph of %j is %s', (proposal, expected) => {
    expect(glyphRisk(proposal as { risk?: string } | undefined)).toBe(expected);
  });
});

describe('decision rail', () => {
  it('lists awaiting and abstained incidents in list order with their notes', () => {
    const list = [
      inc('a', 'open'),
      inc('b', 'abstained'),
      inc('c', 'awaiting_approval', {
        proposal: { action_id: 'scale', target: 't', risk: 'high' },
      }),
      inc('d', 'awaiting_approval'),
    ];
    expect(pendingDecisions(list).map((i) => [i.id, pendingNote(i)])).toEqual([
      ['b', 'needs a human'],
      ['c', 'high'],
      ['d', ''],
    ]);
  });

  it('shows the three latest recoveries, latest first', () => {
    const list = [
      inc('old', 'recovered', { updated_at: 100 }),
      inc('rb', 'rolled_back', { updated_at: 900 }),
      inc('new', 'recovered', { updated_at: 500 }),
      inc('mid', 'recovered', { updated_at: 300 }),
      inc('mid2', 'recovered', { updated_at: 300 }),
    ];
    expect(doneAndVerified(list).map((i) => i.id)).toEqual(['new', 'mid', 'mid2']);
  });
});

describe('routes and sub line', () => {
  it.each([
    [[], 'services'],
    [['services'], 'services'],
    [['code'], 'code'],
    [['activity', 'extra'], 'activity'],
    [['nonsense'], 'services'],
  ])('%j shows %s', (parts, tab) => {
    expect(dashboardTab(parts)).toBe(tab);
  });

  it('counts the sub line items', () => {
    expect(subItems(4, 1, 0)).toEqual(['4 domains', '1 connector', '0 watches']);
  });
});
