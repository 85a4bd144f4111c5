import { describe, expect, it } from 'vitest';
import type { ConnectorRecord } from './catalog/types';
import {
  changedInterval,
  connectedCount,
  groupConnectors,
  identityDisplay,
  newWatchInterval,
  unwatchedResources,
  verifiedIdentity,
  watchCounts,
  watchedLine,
  watchesOf,
  watchTone,
  type WatchRecord,
} from './logic';

function rec(id: string, category: string, status = 'unconfigured'): ConnectorRecord {
  return {
    id,
    name: id,
    category,
    status,
    description: '',
    auth_fields: [],
    read_capabilities: [],
    write_capabilities: [],
    supports_watch: true,
  };
}

function watch(watch_id: string, connector: string, target: string): WatchRecord {
  return { watch_id, connector, target, interval: 60, status: 'healthy' };
}

describe('grouping the connectors list', () => {
  const records = [
    rec('github', 'cicd', 'connected'),
    rec('sentry', 'monitoring'),
    rec('aws', 'infrastructure'),
    rec('mystery', 'databases', 'connected'),
    rec('kubernetes', 'infrastructure', 'degraded'),
    rec('terraform', 'iac'),
  ];

  it('orders groups by the fixed category order and keeps the core order inside', () => {
    const groups = groupConnectors(records, 'all');
    expect(groups.map((g) => [g.label, g.records.map((r) => r.id)])).toEqual([
      ['Infrastructure', ['aws', 'kubernetes']],
      ['Monitoring', ['sentry']],
      ['Code & CI', ['github']],
      ['Infrastructure as code', ['terraform']],
    ]);
  });

  it('keeps only connected records under "connected" and drops empty groups', () => {
    const groups = groupConnectors(records, 'connected');
    expect(groups.map((g) => [g.key, g.records.map((r) => r.id)])).toEqual([
      ['infrastructure', ['kubernetes']],
      ['cicd', ['github']],
    ]);
  });

  it('has no group when nothing is connected', () => {
    expect(groupConnectors([rec('aws', 'infrastructure')], 'connected')).toEqual([]);
  });

  it('counts connected records whatever their category', () => {
    expect(connectedCount(records)).toBe(3);
  });
});

describe('watch counts and lines', () => {
  it('counts watches per connector', () => {
    const counts = watchCounts([
      watch('1', 'aws', 'a'),
      watch('2', 'aws', 'b'),
      watch('3', 'github', 'c'),
    ]);
    expect([...counts]).toEqual([
      ['aws', 2],
      ['github', 1],
    ]);
  });

  it.each([
    [0, ''],
    [1, '1 service watched'],
    [2, '2 services watched'],
    [3, '3 services watched'],
  ])('%d watches read %j', (k, line) => {
    expect(watchedLine(k)).toBe(line);
  });
});

describe('new-watch interval', () => {
  it.each([
    ['45', 'aws', 45],
    ['3', 'aws', 5],
    ['5', 'aws', 5],
    ['-20', 'aws', 5],
    ['', 'kubernetes', 15],
    ['   ', 'kubernetes', 15],
    ['0', 'snyk', 3600],
    ['abc', 'redis', 30],
    ['0', 'runpod', 60],
    ['', 'runpod', 60],
    ['', 'pingdom', 60],
    ['7.5', 'aws', 7.5],
  ])('box %j for %s requests %d', (text, id, expected) => {
    expect(newWatchInterval(text, id)).toBe(expected);
  });
});

describe('row interval change', () => {
  it.each([
    ['30', 60, 30],
    ['60', 60, null],
    ['60.0', 60, null],
    ['4', 60, null],
    ['', 60, null],
    ['x', 60, null],
    ['5', 60, 5],
  ])('typing %j over %d requests %j', (text, current, expected) => {
    expect(changedInterval(text, current)).toBe(expected);
  });
});

describe('identity texts', () => {
  it.each([
    [{ identity: 'arn:aws:iam::123:user/ops' }, 'arn:aws:iam::123:user/ops'],
    [{}, '"connected"'],
    [null, '"connected"'],
    [{ identity: null }, '"connected"'],
    [{ identity: { account: '123', user: 'ops' } }, '{"account":"123","user":"ops"}'],
    [{ identity: 42 }, '42'],
  ])('connect answer %j is verified as %s', (answer, expected) => {
    expect(verifiedIdentity(answer)).toBe(expected);
  });

  it.each([
    ['ops@acme', 'ops@acme'],
    [{ login: 'acme-bot' }, '{"login":"acme-bot"}'],
    [undefined, undefined],
    [null, undefined],
  ])('saved identity %j shows %j', (identity, expected) => {
    expect(identityDisplay(identity)).toBe(expected);
  });
});

describe('watches and found resources', () => {
  const watches = [watch('1', 'aws', 'i-1'), watch('2', 'github', 'i-2'), watch('3', 'aws', 'i-3')];

  it("keeps this connector's watches only", () => {
    expect(watchesOf(watches, 'aws').map((w) => w.watch_id)).toEqual(['1', '3']);
  });

  it("hides resources that one of this connector's watches already targets", () => {
    const resources = ['i-1', 'i-2', 'i-3', 'i-4'].map((id) => ({
      id,
      name: id,
      state: 'running',
    }));
    // i-2 is watched by another connector, so it is still unwatched here.
    expect(unwatchedResources(resources, watchesOf(watches, 'aws')).map((r) => r.id)).toEqual([
      'i-2',
      'i-4',
    ]);
  });

  it.each([
    ['healthy', 'green'],
    ['paused', 'grey'],
    ['error', 'red'],
    ['auth_failed', 'red'],
  ])('status %s is %s', (status, tone) => {
    expect(watchTone(status)).toBe(tone);
  });
});
