import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import {
  errorLines,
  groupRows,
  hoverText,
  incidentBanner,
  linkLabel,
  mapContent,
  mapLayoutOf,
  nodeDetailLine,
  nodeLinkRows,
  nodeState,
  originBars,
  panelRelation,
  partitionOf,
  propRows,
  snapshotOf,
  tierOf,
  LiveNodeState,
  TopologyResponse,
  TopologySnapshot,
} from './topology';

type EntryWire = v.InferInput<typeof LiveNodeState>;
const entry = (o: EntryWire) => v.parse(LiveNodeState, o);
const liveOf = (o: Record<string, EntryWire>) => v.parse(TopologyResponse, { live: o }).live;
const respond = (o: unknown) => v.parse(TopologyResponse, o);

describe('node state from the live entry', () => {
  it.each<[string, EntryWire | undefined, string]>([
    ['no entry', undefined, 'idle'],
    ['incident', { incident: 'inc-1', severity: 'info' }, 'incident'],
    ['incident wins over severity', { incident: 'inc-1', severity: 'critical' }, 'incident'],
    ['critical without incident', { severity: 'critical' }, 'warning'],
    ['warning', { severity: 'warning', incident: '' }, 'warning'],
    ['other severity', { severity: 'info' }, 'ok'],
    ['empty entry', {}, 'ok'],
  ])('%s', (_, live, expected) => {
    expect(nodeState(live && entry(live))).toBe(expected);
  });
});

describe('tier and partition', () => {
  const groups = [
    { name: 'Storage', tier: 'data', node_ids: ['api'] },
    { name: 'Also', tier: 'edge', node_ids: ['api', 'cdn'] },
    { name: 'Strange', tier: 'mainframe', node_ids: ['old'] },
  ];
  it.each([
    ['view group beats kind', { id: 'api', kind: 'service' }, groups, 'data', 3],
    ['first group wins', { id: 'cdn', kind: 'cdn' }, groups, 'edge', 0],
    ['kind table', { id: 'x', kind: 'error_tracking' }, groups, 'observability', 6],
    ['kind table without view', { id: 'x', kind: 'load_balancer' }, undefined, 'edge', 0],
    ['unknown kind', { id: 'x', kind: 'quantum' }, undefined, 'service', 2],
    ['tier outside the order', { id: 'old', kind: 'database' }, groups, 'mainframe', -1],
  ])('%s', (_, node, g, tier, partition) => {
    expect(tierOf(node, g)).toBe(tier);
    expect(partitionOf(tierOf(node, g))).toBe(partition);
  });
});

const snapshot = v.parse(TopologySnapshot, {
  version: 7,
  created_at: 1_700_000_000,
  nodes: [
    { id: 'web', name: 'Web', kind: 'frontend', connector: 'vercel', props: { framework: 'next' } },
    {
      id: 'api',
      name: 'API',
      kind: 'workload',
      connector: 'kubernetes',
      props: { replicas: 3, ready: 2 },
    },
    { id: 'db', name: 'DB', kind: 'service', connector: 'aws', props: { engine: 'postgres' } },
  ],
  edges: [
    { source: 'web', target: 'api', relation: 'CALLS_HTTP', provenance: 'discovered' },
    { source: 'api', target: 'gone', relation: 'uses', provenance: 'discovered' },
    {
      source: 'api',
      target: 'db',
      relation: 'READS_FROM',
      provenance: 'inferred',
      reason: 'env var DATABASE_URL',
    },
    { source: 'web', target: 'db', relation: 'x', provenance: 'discovered' },
  ],
  view: { summary: 'Shop', groups: [{ name: 'Data', tier: 'data', node_ids: ['db'] }] },
});

describe('layout request from a snapshot', () => {
  it('has every node with its tier partition and only edges between known nodes', () => {
    const graph = mapLayoutOf(snapshot);
    expect(graph.layoutOptions['elk.partitioning.activate']).toBe('true');
    expect(
      graph.children.map((c) => [
        c.id,
        c.layoutOptions?.['elk.partitioning.partition'],
        c.width,
        c.height,
      ]),
    ).toEqual([
      ['web', '1', 220, 76],
      ['api', '2', 220, 76],
      ['db', '3', 220, 76],
    ]);
    expect(graph.edges).toEqual([
      { id: 'e0', sources: ['web'], targets: ['api'] },
      { id: 'e1', sources: ['api'], targets: ['db'] },
      { id: 'e2', sources: ['web'], targets: ['db'] },
    ]);
  });
});

describe('canvas content', () => {
  it('labels links, marks hot links and drops links to unknown nodes', () => {
    const content = mapContent(
      snapshot,
      liveOf({
        db: {
          incident: 'inc-9',
          incident_status: 'open',
          severity: 'critical',
          summary: 'DB down',
        },
        web: { severity: 'ok' },
      }),
    );
    expect(Object.fromEntries(content.states)).toEqual({ web: 'ok', api: 'idle', db: 'incident' });
    expect(content.links).toEqual([
      {
        id: 'e0',
        source: 'web',
        target: 'api',
        label: 'calls http',
        hot: false,
        animated: false,
        className: 'discovered',
      },
      {
        id: 'e2',
        source: 'api',
        target: 'db',
        label: 'reads from',
        hot: true,
        animated: true,
        className: 'inferred hot',
      },
      {
        id: 'e3',
        source: 'web',
        target: 'db',
        label: 'x',
        hot: true,
        animated: true,
        className: 'discovered hot',
      },
    ]);
    expect(content.nodes.map((n) => [n.id, n.data.state, n.data.hover])).toEqual([
      ['web', 'ok', 'web'],
      ['api', 'idle', 'api'],
      ['db', 'incident', 'DB down'],
    ]);
  });

  it('a link between two ok nodes is not hot', () => {
    const content = mapContent(snapshot, liveOf({ web: {}, api: {}, db: {} }));
    expect(content.links.every((l) => !l.hot && !l.animated)).toBe(true);
  });

  it.each([
    ['CALLS_HTTP', 'calls http', 'calls_http'],
    ['READS_FROM_CACHE', 'reads from_cache', 'reads_from_cache'],
    [undefined, '', ''],
  ])('relation %s', (relation, canvas, panel) => {
    expect(linkLabel(relation)).toBe(canvas);
    expect(panelRelation(relation)).toBe(panel);
  });
});

describe('node detail line', () => {
  it.each([
    ['replicas and ready', { replicas: 3, ready: 2, engine: 'x' }, 'k8s · 2/3 ready'],
    ['replicas without ready', { replicas: 3 }, 'k8s · 0/3 ready'],
    ['engine before type', { engine: 'postgres', type: 'db.t3' }, 'k8s · postgres'],
    ['type', { type: 'A', framework: 'next' }, 'k8s · A'],
    ['framework skips empty values', { engine: '', type: null, framework: 'next' }, 'k8s · next'],
    ['namespace', { namespace: 'prod' }, 'k8s · prod'],
    ['no detail', { other: 1 }, 'k8s'],
    ['no props', undefined, 'k8s'],
  ])('%s', (_, props, line) => {
    expect(nodeDetailLine({ connector: 'k8s', props })).toBe(line);
  });

  it('hover text is the live summary, else the id', () => {
    expect(hoverText({ id: 'n1' }, entry({ summary: 'Slow' }))).toBe('Slow');
    expect(hoverText({ id: 'n1' }, entry({ summary: '' }))).toBe('n1');
    expect(hoverText({ id: 'n1' }, undefined)).toBe('n1');
  });
});

describe('side panel', () => {
  it('props rows keep order and drop empty values', () => {
    expect(
      propRows({
        replicas: 3,
        region: '',
        zones: [],
        tags: ['a', 'b'],
        gone: null,
        tls: false,
        limits: { cpu: 1 },
      }),
    ).toEqual([
      { key: 'replicas', value: '3' },
      { key: 'tags', value: 'a, b' },
      { key: 'tls', value: 'false' },
      { key: 'limits', value: '{"cpu":1}' },
    ]);
  });

  it('link rows point both ways and explain inferred links', () => {
    expect(nodeLinkRows('api', snapshot.edges)).toEqual([
      { arrow: '←', other: 'web', inferred: false, text: 'calls_http' },
      { arrow: '→', other: 'gone', inferred: false, text: 'uses' },
      {
        arrow: '→',
        other: 'db',
        inferred: true,
        text: 'reads_from · inferred: env var DATABASE_URL',
      },
    ]);
  });

  it('origin bars: the first ten, scaled to the first', () => {
    const countries = Array.from({ length: 12 }, (_, i) => ({
      country: `C${i}`,
      count: 200 - i * 10,
    }));
    const bars = originBars(countries);
    expect(bars).toHaveLength(10);
    expect(bars[0]).toEqual({ country: 'C0', count: 200, percent: 100 });
    expect(bars[9]).toMatchObject({ country: 'C9', count: 110 });
    expect(bars[9]!.percent).toBeCloseTo(55);
    expect(originBars(undefined)).toEqual([]);
  });

  it('groups, errors and the incident banner', () => {
    expect(groupRows([{ name: 'Data', tier: 'data', node_ids: ['a', 'b'] }])).toEqual([
      { name: 'Data', detail: 'data · 2' },
    ]);
    expect(errorLines(new Map([['sentry', 'token expired']]))).toEqual(['sentry: token expired']);
    expect(incidentBanner(entry({ incident: 'inc-4', incident_status: 'diagnosing' }))).toEqual({
      id: 'inc-4',
      text: 'Incident inc-4 · diagnosing',
    });
    expect(incidentBanner(entry({ severity: 'critical' }))).toBeNull();
  });
});

describe('snapshot presence', () => {
  it.each([
    ['absent', {}, false],
    ['null', { snapshot: null }, false],
    ['empty object', { snapshot: {} }, false],
    ['with version', { snapshot: { version: 1 } }, true],
  ])('%s', (_, response, present) => {
    expect(snapshotOf(respond(response)) !== null).toBe(present);
  });
  it('fills missing lists', () => {
    expect(snapshotOf(respond({ snapshot: { version: 2 } }))).toMatchObject({
      nodes: [],
      edges: [],
    });
  });
});

describe('keys a core may send', () => {
  it('a node of kind "constructor" and live states keyed "__proto__" stay plain data', () => {
    const snap = v.parse(TopologySnapshot, {
      version: 1,
      nodes: [
        { id: '__proto__', name: 'odd', kind: 'constructor' },
        { id: 'toString', name: 'odder', kind: 'hasOwnProperty' },
      ],
      edges: [{ source: '__proto__', target: 'toString' }],
    });
    const live = v.parse(
      TopologyResponse,
      JSON.parse('{"live":{"__proto__":{"incident":"inc-1"}}}'),
    ).live;
    const content = mapContent(snap, live);
    expect(content.nodes.map((n) => n.data.state)).toEqual(['incident', 'idle']);
    expect(content.links).toHaveLength(1);
    expect(content.links[0]!.hot).toBe(true);
    expect(tierOf(snap.nodes[0]!, undefined)).toBe('service');
    expect(tierOf(snap.nodes[1]!, undefined)).toBe('service');
  });
});
