import { describe, expect, it } from 'vitest';
import type { Project } from '../../core/types';
import { alertText, checkedSites, heartbeatAge, nodeLine, nodeTone, runsOn } from './logic';
import type { NodeRecord } from './schema';

const NOW = 1_700_000_000;

describe('heartbeat age', () => {
  it.each<[string, number | undefined, string]>([
    ['89 seconds old', NOW - 89, '1 min ago'],
    ['30 seconds old', NOW - 30, '1 min ago'],
    ['29 seconds old', NOW - 29, '0 min ago'],
    ['just now', NOW, '0 min ago'],
    ['ten minutes old', NOW - 600, '10 min ago'],
    ['in the future (clock skew)', NOW + 300, '0 min ago'],
    ['no heartbeat', undefined, 'not yet'],
  ])('%s', (_what, last, age) => {
    expect(heartbeatAge(last, NOW)).toBe(age);
  });
});

describe('cloud watch lines', () => {
  it('lists the sites, or says how to get some', () => {
    expect(checkedSites(['https://a.test', 'https://b.test'])).toBe(
      'https://a.test, https://b.test',
    );
    expect(checkedSites([])).toBe('no sites (add domains to the project)');
  });

  it.each([
    ['core_silent', 'x', 'The watcher stopped reporting'],
    ['site_down', 'https://shop.test', 'Not answering: https://shop.test'],
    ['constructor', 'https://b.test', 'Not answering: https://b.test'],
  ])('alert of kind %s', (kind, detail, text) => {
    expect(alertText({ id: '1', kind, detail })).toBe(text);
  });
});

const node = (patch: Partial<NodeRecord> = {}): NodeRecord => ({
  id: 'node-1',
  name: 'srv.example.test',
  kind: 'ssh',
  strategy: '',
  url: '',
  version: '',
  status: 'online',
  error: '',
  ...patch,
});

const project = (watcher: Project['watcher']): Project => ({
  id: 'acme',
  name: 'Acme',
  domains: [],
  repos: [],
  namespaces: [],
  watcher,
});

describe('where the watcher runs', () => {
  it.each<[string, Project['watcher'], string]>([
    ['local', { kind: 'local', node_id: null }, 'this computer'],
    ['no placement', undefined, 'this computer'],
    ['a known node', { kind: 'ssh', node_id: 'node-1' }, 'srv.example.test'],
    ['a node missing from the list', { kind: 'self_deployed', node_id: 'node-9' }, 'self_deployed'],
    ['a remote kind without node', { kind: 'ssh', node_id: null }, 'ssh'],
  ])('%s', (_what, watcher, text) => {
    expect(runsOn(project(watcher), [node()])).toBe(text);
  });
});

describe('node line', () => {
  it.each<[string, Partial<NodeRecord>, string]>([
    [
      'strategy first',
      { strategy: 'docker', url: 'http://x', version: '3.1.0' },
      'ssh · docker · v3.1.0 · seen 2m ago',
    ],
    [
      'the url without a strategy',
      { url: 'https://core.acme.test' },
      'ssh · https://core.acme.test · v? · seen 2m ago',
    ],
    ['an empty middle with neither', {}, 'ssh ·  · v? · seen 2m ago'],
  ])('%s', (_what, patch, line) => {
    expect(nodeLine(node(patch), '2m ago')).toBe(line);
  });

  it.each([
    ['online', 'online'],
    ['offline', 'offline'],
    ['unknown', 'unknown'],
    ['starting', 'unknown'],
  ])('status %s draws a %s dot', (status, tone) => {
    expect(nodeTone(status)).toBe(tone);
  });
});
