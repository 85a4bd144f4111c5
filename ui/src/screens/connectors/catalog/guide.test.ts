import { describe, expect, it } from 'vitest';
import {
  CATEGORIES,
  FALLBACK_INTERVAL,
  PROVIDER_GUIDE,
  READ_CAPABILITY_LABELS,
  WRITE_CAPABILITY_LABELS,
  categoryLabel,
  defaultInterval,
  guideFor,
  howText,
  isConnected,
  readCapabilityLabel,
  writeCapabilityLabel,
} from './guide';

const ROWS = Object.entries(PROVIDER_GUIDE);

describe('provider guide', () => {
  it.each(ROWS)(
    '%s: a how text, target, example, distinct metrics and a usable interval',
    (id, row) => {
      expect(guideFor(id)).toBe(row);
      expect(row.how).toMatch(/^Tovra \S.*\.$/);
      for (const text of [row.target, row.example, ...row.metrics]) expect(text.trim()).toBe(text);
      expect(row.target).not.toBe('');
      expect(row.example).not.toBe('');
      expect(row.metrics.length).toBeGreaterThan(0);
      expect(row.metrics).not.toContain('');
      expect(new Set(row.metrics).size).toBe(row.metrics.length);
      // 0 means "not polled"; anything else is a whole number of seconds a watch can use.
      expect(Number.isInteger(row.interval) && row.interval >= 0).toBe(true);
      expect(defaultInterval(id)).toBe(row.interval || FALLBACK_INTERVAL);
    },
  );

  it.each([
    ['aws', 'i-0a1b2c3d4e5f67890', 60, 'CPU %'],
    ['kubernetes', 'shop/*', 15, 'Pods ready / total'],
    ['redis', 'cache', 30, 'Evicted keys'],
    ['runpod', 'abc123xyz', 0, 'Pod state'],
    ['snyk', '8e0f…', 3600, 'Open issues'],
    ['terraform', '/srv/infra', 600, 'Drift status'],
    ['uptimerobot', 'https://shop.example.com/health', 30, 'Uptime %'],
  ])('%s: example %s, interval %d, measures %s', (id, example, interval, metric) => {
    const row = guideFor(id)!;
    expect(row.example).toBe(example);
    expect(row.interval).toBe(interval);
    expect(row.metrics).toContain(metric);
  });

  it('keeps notes only where the guide has them', () => {
    const withNotes = ROWS.filter(([, row]) => row.note).map(([id]) => id);
    expect(withNotes).toEqual(['aws', 'runpod']);
    expect(guideFor('runpod')!.note).toBe(
      'Used during CI and incident diagnosis; it is not polled.',
    );
  });

  it.each([
    ['unknown id', 'pingdom'],
    ['prototype member', 'constructor'],
    ['prototype member', 'toString'],
    ['empty', ''],
  ])('has no row for a %s (%s)', (_what, id) => {
    expect(guideFor(id)).toBeUndefined();
    expect(defaultInterval(id)).toBe(60);
  });

  it.each([
    ['kubernetes', 15],
    ['snyk', 3600],
    ['runpod', 60], // not polled: a watch still needs a real interval
    ['nobody', 60],
  ])('default interval of %s is %d', (id, expected) => {
    expect(defaultInterval(id)).toBe(expected);
  });

  it('"How it works" falls back to the record description', () => {
    expect(howText({ id: 'railway', description: 'd' })).toBe(
      'Tovra watches service deployments on Railway and reads their logs.',
    );
    expect(howText({ id: 'pingdom', description: 'Uptime checks.' })).toBe('Uptime checks.');
  });
});

describe('category labels', () => {
  it('keeps the fixed display order', () => {
    expect(CATEGORIES.map((c) => c.key)).toEqual([
      'infrastructure',
      'monitoring',
      'cicd',
      'security',
      'iac',
    ]);
  });

  it.each([
    ['infrastructure', 'Infrastructure'],
    ['cicd', 'Code & CI'],
    ['iac', 'Infrastructure as code'],
    ['databases', 'databases'],
    ['', ''],
  ])('%s reads %s', (key, label) => {
    expect(categoryLabel(key)).toBe(label);
  });
});

describe('capability labels', () => {
  it.each([
    ['read', READ_CAPABILITY_LABELS],
    ['write', WRITE_CAPABILITY_LABELS],
  ])(
    'every %s label names its key better than the fallback, and no two read alike',
    (_kind, table) => {
      const labels = Object.values(table);
      for (const [key, label] of Object.entries(table)) {
        expect(key).toMatch(/^[a-z]+(_[a-z]+)*$/);
        expect(label).toMatch(/^[A-Z]\S*( \S+)*$/);
        expect(label).not.toBe(key.replaceAll('_', ' '));
      }
      expect(new Set(labels.map((l) => l.toLowerCase())).size).toBe(labels.length);
    },
  );

  it.each([
    ['read', 'watch', 'Live watch'],
    ['read', 'jobs', 'CI jobs'],
    ['read', 'info', 'Server info'],
    ['read', 'get_response_time', 'Response time'],
    ['read', 'check_uptime', 'Uptime'],
    ['read', 'gpu_probe_result', 'gpu probe result'],
    ['read', 'redeploy', 'redeploy'], // a write key is not a read label
    ['read', 'hasOwnProperty', 'hasOwnProperty'],
    ['write', 'execute', 'Run an action'],
    ['write', 'apply', 'Apply a plan'],
    ['write', 'init', 'Initialise'],
    ['write', 'page_oncall', 'Page on-call'],
    ['write', 'scale_up_nodes', 'scale up nodes'],
    ['write', 'logs', 'logs'],
  ])('%s key %s reads %s', (kind, key, label) => {
    const fn = kind === 'read' ? readCapabilityLabel : writeCapabilityLabel;
    expect(fn(key)).toBe(label);
  });
});

describe('connected', () => {
  it.each([
    ['unconfigured', false],
    ['connected', true],
    ['error', true],
    ['', true],
  ])('status %j counts as connected: %s', (status, expected) => {
    expect(isConnected({ status })).toBe(expected);
  });
});
