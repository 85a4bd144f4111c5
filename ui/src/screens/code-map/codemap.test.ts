import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { layoutFingerprint } from '../graph/layoutCache';
import {
  cardView,
  chatRoute,
  fileUrl,
  headerItems,
  keepSelection,
  kindColour,
  legendKinds,
  moduleLayoutOf,
  moduleLinks,
  moduleName,
  moduleRelations,
  repoBanners,
  scanAllLabel,
  scanPath,
  statusChip,
  unscannedText,
  RepoMap,
} from './codemap';

type RepoWire = v.InferInput<typeof RepoMap>;
const parse = (patch: Partial<RepoWire> = {}) => v.parse(RepoMap, { ...repoWire, ...patch });

const repoWire: RepoWire = {
  repo: 'acme/shop',
  branch: 'main',
  sha: '0123456789abcdef',
  files: 12345,
  scanned_at: 1000,
  status: 'ready',
  truncated: false,
  blob_url: 'https://github.com/acme/shop/blob/main/',
  modules: [
    { id: 'web', name: 'web', kind: 'ui' },
    { id: 'api', name: 'api', kind: 'api' },
    { id: 'db', name: 'db', kind: 'data' },
    { id: 'shared', name: 'shared', kind: 'lib' },
    { id: 'api2', name: 'gateway', kind: 'api' },
  ],
  edges: [
    {
      source: 'web',
      target: 'api',
      relation: 'calls',
      evidence: { path: 'web/client.ts', text: "fetch('/api')" },
    },
    {
      source: 'api',
      target: 'db',
      relation: 'imports',
      evidence: { path: 'api/db.ts', text: "import { db } from '../db'" },
    },
    {
      source: 'api',
      target: 'vendor',
      relation: 'imports',
      evidence: { path: 'api/x.ts', text: "import 'vendor'" },
    },
    { source: 'shared', target: 'db', relation: 'reads' },
  ],
  links: [
    {
      module: 'api',
      node: 'k8s:deploy/api',
      proof: { path: 'deploy/api.yaml', text: 'name: shop-api' },
    },
    { module: 'ghost', node: 'rds:orders' },
  ],
};

const repo = parse();

describe('which card', () => {
  it.each([
    ['nothing configured, nothing held', { repos: [] }, [], null, 'none'],
    ['configured from the project when absent', { repos: [] }, ['acme/shop'], null, 'unscanned'],
    [
      'configured list of the answer wins',
      { configured: [], repos: [] },
      ['acme/shop'],
      null,
      'none',
    ],
    ['a held map', { configured: ['a'], repos: [repo] }, [], null, 'repo'],
  ] as const)('%s', (_, response, projectRepos, chosen, kind) => {
    expect(cardView(response as never, projectRepos, chosen).kind).toBe(kind);
  });

  it('chooses the chosen repository, else the first', () => {
    const other = { ...repo, repo: 'acme/infra' };
    const response = { repos: [repo, other] };
    expect(cardView(response, [], 'acme/infra')).toMatchObject({ repo: { repo: 'acme/infra' } });
    expect(cardView(response, [], null)).toMatchObject({ repo: { repo: 'acme/shop' } });
    expect(cardView(response, [], 'gone/repo')).toMatchObject({ repo: { repo: 'acme/shop' } });
  });

  it.each([
    [['acme/shop'], 'Scan acme/shop'],
    [['acme/shop', 'acme/infra'], 'Scan repositories'],
  ])('scan button for %j', (configured, label) => {
    expect(scanAllLabel(configured)).toBe(label);
  });

  it('unscanned text names every configured repository', () => {
    expect(unscannedText(['a/b', 'c/d'])).toBe(
      "Tovra's agent reads a/b, c/d and maps its modules. It needs Tovra Cloud for inference.",
    );
  });
});

describe('status chip', () => {
  it.each([
    ['ready', 'green', 'ready'],
    ['partial', 'amber', 'structure only'],
    ['scanning', 'amber', 'scanning'],
    ['abstained', 'grey', 'abstained'],
    ['failed', 'red', 'failed'],
    ['mystery', 'grey', 'mystery'],
  ])('%s', (status, tone, text) => {
    expect(statusChip(status)).toEqual({ tone, text });
  });
});

describe('header items', () => {
  const rel = (v: number | string) => `at ${v}`;
  it.each<[string, Partial<RepoWire>, string[]]>([
    ['all three', {}, ['main @ 0123456', '12,345 files read', 'scanned at 1000']],
    ['no sha, no files', { sha: '', files: 0 }, ['scanned at 1000']],
    [
      'scanning hides the scan time',
      { status: 'scanning' },
      ['main @ 0123456', '12,345 files read'],
    ],
    ['never scanned', { scanned_at: null, files: 7 }, ['main @ 0123456', '7 files read']],
  ])('%s', (_, patch, items) => {
    expect(headerItems(parse(patch), rel, 'en-US')).toEqual(items);
  });
});

describe('banners', () => {
  it.each<[string, Partial<RepoWire>, string[]]>([
    ['ready', {}, []],
    [
      'partial with a reason',
      { status: 'partial', reason: 'Tovra Cloud did not answer.' },
      [
        'Tovra Cloud did not answer. Showing the structure and imports found in the code itself; module purposes need the agent.',
      ],
    ],
    [
      'failed without reason, old modules',
      { status: 'failed', reason: null },
      ['The scan did not produce a verified map. Showing the last verified map.'],
    ],
    [
      'abstained, no modules',
      { status: 'abstained', reason: 'Not sure.', modules: [] },
      ['Not sure.'],
    ],
    [
      'truncated',
      { truncated: true },
      [
        'This repository is very large; GitHub returned a partial file list, so the map may miss some directories.',
      ],
    ],
    [
      'failed and truncated',
      { status: 'failed', reason: 'No access.', truncated: true, modules: [] },
      [
        'No access.',
        'This repository is very large; GitHub returned a partial file list, so the map may miss some directories.',
      ],
    ],
  ])('%s', (_, patch, banners) => {
    expect(repoBanners(parse(patch))).toEqual(banners);
  });
});

describe('module graph', () => {
  it('layout request: every module 200 × 100, only edges between modules, plain options', () => {
    const graph = moduleLayoutOf(repo);
    expect(
      graph.children.every((c) => c.width === 200 && c.height === 100 && !c.layoutOptions),
    ).toBe(true);
    expect(graph.children.map((c) => c.id)).toEqual(['web', 'api', 'db', 'shared', 'api2']);
    expect(graph.edges.map((e) => [e.id, e.sources[0], e.targets[0]])).toEqual([
      ['e0', 'web', 'api'],
      ['e1', 'api', 'db'],
      ['e2', 'shared', 'db'],
    ]);
    expect(graph.layoutOptions['elk.partitioning.activate']).toBeUndefined();
  });

  it('the layout request changes with the module set and links, not with scan details', () => {
    const key = layoutFingerprint(moduleLayoutOf(repo));
    const same = { ...repo, files: 1, status: 'scanning', sha: 'ffff', scanned_at: 5 };
    expect(layoutFingerprint(moduleLayoutOf(same))).toBe(key);
    // A rescan at the same commit that found as many modules under other ids.
    const renamed = {
      ...repo,
      modules: repo.modules!.map((m) => (m.id === 'db' ? { ...m, id: 'store' } : m)),
    };
    expect(layoutFingerprint(moduleLayoutOf(renamed))).not.toBe(key);
    const relinked = { ...repo, edges: repo.edges!.slice(1) };
    expect(layoutFingerprint(moduleLayoutOf(relinked))).not.toBe(key);
  });

  it('links are c<index>, skip unknown modules and highlight the selection', () => {
    expect(moduleLinks(repo, 'db')).toEqual([
      { id: 'c0', source: 'web', target: 'api', label: 'calls', highlighted: false },
      { id: 'c1', source: 'api', target: 'db', label: 'imports', highlighted: true },
      { id: 'c3', source: 'shared', target: 'db', label: 'reads', highlighted: true },
    ]);
    expect(moduleLinks(repo, null).some((l) => l.highlighted)).toBe(false);
  });

  it('legend kinds in order of first appearance, colours by kind', () => {
    expect(legendKinds(repo.modules!)).toEqual(['ui', 'api', 'data', 'lib']);
    expect(kindColour('api')).toBe('var(--mgt)');
    expect(kindColour('data')).toBe('var(--bl)');
    expect(kindColour('docs')).toBe('var(--t2)');
    expect(kindColour('quantum')).toBe('var(--t3)');
  });
});

describe('side panel', () => {
  it('uses and used by with names, falling back to ids', () => {
    const api = moduleRelations(repo, 'api');
    expect(api.uses.map((r) => [r.otherName, r.relation])).toEqual([
      ['db', 'imports'],
      ['vendor', 'imports'],
    ]);
    expect(api.usedBy).toEqual([
      {
        other: 'web',
        otherName: 'web',
        relation: 'calls',
        evidence: { path: 'web/client.ts', text: "fetch('/api')" },
      },
    ]);
    expect(moduleName(repo.modules!, 'ghost')).toBe('ghost');
    expect(moduleName(repo.modules!, 'api2')).toBe('gateway');
  });

  it('file addresses only with a blob url', () => {
    expect(fileUrl(repo.blob_url, 'api/db.ts')).toBe(
      'https://github.com/acme/shop/blob/main/api/db.ts',
    );
    expect(fileUrl(undefined, 'api/db.ts')).toBeNull();
    expect(fileUrl('', 'api/db.ts')).toBeNull();
    expect(fileUrl('javascript:alert(1)//', 'x')).toBeNull();
    expect(fileUrl('file:///etc/', 'passwd')).toBeNull();
    expect(fileUrl('not a url/', 'x')).toBeNull();
  });

  it('selection survives a repository switch only when the module exists there', () => {
    expect(keepSelection('api', repo)).toBe('api');
    expect(keepSelection('payments', repo)).toBeNull();
    expect(keepSelection(null, repo)).toBeNull();
  });

  it('routes and scan paths are encoded', () => {
    expect(chatRoute('orders worker/v2')).toBe('chat/module/orders%20worker%2Fv2');
    expect(scanPath('acme/shop')).toBe('/api/codemap/scan?repo=acme%2Fshop');
    expect(scanPath()).toBe('/api/codemap/scan');
  });
});
