import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, PROJECT, seededDir, start, wait, type Running } from './remote-harness.js';

type Repo = Record<string, any>;

const CONNECTED = { values: {}, identity: 'test', connected_at: 1 };
const REPOS = [
  'acme/storefront',
  'acme/shop-partial',
  'acme/fail-repo',
  'acme/abstain-app',
  'acme/huge-monorepo',
];

describe('code map', () => {
  let dc: Running;
  before(async () => {
    dc = await start(
      { DEVCORE_SPEED: '10' },
      seededDir({
        projects: {
          list: [
            { ...PROJECT, repos: REPOS, namespaces: ['shop', 'payments'] },
            { ...PROJECT, id: 'empty', name: 'Empty', repos: [] },
          ],
          active: 'acme',
        },
        connections: { acme: { kubernetes: CONNECTED, aws: CONNECTED } },
      }),
    );
  });
  after(() => dc.stop());

  const get = async (project = 'acme') =>
    (await (await dc.call('GET', `/api/codemap?project_id=${project}`)).json()) as {
      configured: string[];
      repos: Repo[];
    };

  it('has no map before a scan, then follows a scan by polling to its outcome per repository', async () => {
    assert.deepEqual(await get(), { configured: REPOS, repos: [] });
    assert.equal(
      (await dc.call('POST', '/api/topology/discover?project_id=acme', { enrich: false })).status,
      200,
    );
    const topo = (await (await dc.call('GET', '/api/topology?project_id=acme')).json()) as {
      snapshot: { nodes: { id: string }[] };
    };
    const mapIds = new Set(topo.snapshot.nodes.map((n) => n.id));
    const res = await dc.call('POST', '/api/codemap/scan?project_id=acme');
    assert.equal(res.status, 202);

    const first = await get();
    assert.deepEqual(
      first.repos.map((r) => r.repo),
      REPOS,
    );
    assert.ok(first.repos.every((r) => r.status === 'scanning' && r.progress < 1));

    // Progress moves while scanning: a later poll has read more.
    await wait(120);
    const mid = (await get()).repos[0]!;
    if (mid.status === 'scanning')
      assert.ok(mid.progress > 0 && mid.files > 0, JSON.stringify(mid));

    const done = await eventually(
      async () => {
        const m = await get();
        return m.repos.every((r) => r.status !== 'scanning') ? m : undefined;
      },
      5000,
      'scans to finish',
    );
    const by = Object.fromEntries(done.repos.map((r) => [r.repo, r]));

    const ready = by['acme/storefront']!;
    assert.equal(ready.status, 'ready');
    assert.equal(ready.truncated, false);
    assert.match(ready.sha, /^[0-9a-f]{40}$/);
    assert.ok(ready.files > 0 && ready.scanned_at > 0 && ready.summary);
    const ids = new Set(ready.modules.map((m: Repo) => m.id));
    assert.ok(ready.modules.every((m: Repo) => m.kind && m.purpose && m.paths.length));
    assert.ok(ready.edges.length > 0);
    for (const e of ready.edges) {
      assert.ok(ids.has(e.source) && ids.has(e.target), 'links join known modules');
      assert.ok(e.evidence.path && e.evidence.text, 'every link quotes its line');
    }
    // Placed on components of the project's own system map.
    assert.deepEqual(
      ready.links.map((l: Repo) => [l.module, l.node]),
      [
        ['web', 'workload:shop/storefront-web'],
        ['api', 'workload:payments/checkout-api'],
        ['db', 'db:orders'],
      ],
    );
    for (const l of ready.links) assert.ok(mapIds.has(l.node) && l.proof.text, l.node);

    const expected: [string, string, boolean][] = [
      ['acme/shop-partial', 'partial', false],
      ['acme/fail-repo', 'failed', false],
      ['acme/abstain-app', 'abstained', false],
      ['acme/huge-monorepo', 'ready', true],
    ];
    for (const [repo, status, truncated] of expected) {
      assert.equal(by[repo]!.status, status, repo);
      assert.equal(by[repo]!.truncated, truncated, repo);
      if (status !== 'ready') assert.ok(by[repo]!.reason, `${repo} says why`);
    }
    assert.ok(by['acme/shop-partial']!.edges.every((e: Repo) => e.relation === 'imports'));
    assert.deepEqual(by['acme/fail-repo']!.modules, []);
  });

  it('keeps the last verified map when a rescan fails', async () => {
    const before = (await get()).repos.find((r) => r.repo === 'acme/storefront')!;
    dc.core.ctx.config.env.DEVCORE_CODEMAP_OUTCOME = 'failed';
    try {
      const res = await dc.call(
        'POST',
        `/api/codemap/scan?project_id=acme&repo=${encodeURIComponent('acme/storefront')}`,
      );
      assert.equal(res.status, 202);
      const during = (await get()).repos.find((r) => r.repo === 'acme/storefront')!;
      assert.equal(during.status, 'scanning');
      assert.deepEqual(
        during.modules,
        before.modules,
        'the previous map stays visible while scanning',
      );
      const after = await eventually(
        async () => {
          const r = (await get()).repos.find((x) => x.repo === 'acme/storefront')!;
          return r.status === 'scanning' ? undefined : r;
        },
        5000,
        'rescan',
      );
      assert.equal(after.status, 'failed');
      assert.deepEqual(after.modules, before.modules);
      assert.equal(after.sha, before.sha);
      assert.equal(after.files, before.files);
    } finally {
      delete dc.core.ctx.config.env.DEVCORE_CODEMAP_OUTCOME;
    }
  });

  it('refuses scans of nothing or of foreign repositories', async () => {
    const none = await dc.call('POST', '/api/codemap/scan?project_id=empty');
    assert.equal(none.status, 409);
    const foreign = await dc.call('POST', '/api/codemap/scan?project_id=acme&repo=other%2Frepo');
    assert.equal(foreign.status, 404);
    assert.match(((await foreign.json()) as { message: string }).message, /other\/repo/);
    assert.equal((await dc.call('GET', '/api/codemap?project_id=ghost')).status, 404);
  });

  it('answers questions about a scanned module with its code map as the citation', async () => {
    const s = (await (
      await dc.call('POST', '/api/chat/sessions?project_id=acme', { title: 'm' })
    ).json()) as { session: { session_id: string } };
    const res = await dc.call(
      'POST',
      `/api/chat/sessions/${s.session.session_id}/stream?project_id=acme`,
      {
        message: 'What does it do?',
        context: { module: 'checkout' },
      },
    );
    const text = await res.text();
    const done = JSON.parse(text.trim().split('\n\n').pop()!.slice(6));
    const answer = done.session.messages[done.session.messages.length - 1];
    assert.equal(answer.meta.citations[0].tool, 'tovra_codemap');
    assert.equal(answer.meta.citations[0].args.module, 'checkout');
    assert.match(answer.text, /\*\*Uses\*\*/);
  });
});

describe('interrupted scan', () => {
  it('is reported failed after a restart instead of scanning forever', async () => {
    const dir = seededDir({
      'remote.codemap': {
        acme: {
          'acme/storefront': {
            repo: 'acme/storefront',
            status: 'scanning',
            progress: 0.4,
            modules: [],
            edges: [],
            links: [],
            files: 3,
            truncated: false,
          },
        },
      },
    });
    const dc = await start({}, dir);
    try {
      const m = (await (await dc.call('GET', '/api/codemap?project_id=acme')).json()) as {
        repos: Repo[];
      };
      assert.equal(m.repos[0]!.status, 'failed');
      assert.match(m.repos[0]!.reason, /interrupted/);
      assert.equal(m.repos[0]!.progress, undefined);
    } finally {
      await dc.stop();
    }
  });
});

describe('cloud watch', () => {
  let dc: Running;
  before(async () => {
    dc = await start();
  });
  after(() => dc.stop());

  it('turns on with the project sites, never answers the webhook back, and checks its address', async () => {
    const off = (await (await dc.call('GET', '/api/cloud/watch/acme')).json()) as Repo;
    assert.deepEqual(off, {
      available: true,
      enabled: false,
      urls: ['https://shop.acme.test'],
      alerts: [],
    });
    const hook = 'https://hooks.slack.com/services/T000/B000/XXXX';
    assert.equal(
      (await dc.call('POST', '/api/cloud/watch/acme', { enabled: true, webhook: hook })).status,
      200,
    );
    const on = (await (await dc.call('GET', '/api/cloud/watch/acme')).json()) as Repo;
    assert.equal(on.enabled, true);
    assert.ok(on.last_heartbeat <= Date.now() / 1000 && on.last_heartbeat > Date.now() / 1000 - 60);
    assert.ok(!JSON.stringify(on).includes('hooks.slack.com'));
    const bad = await dc.call('POST', '/api/cloud/watch/acme', {
      enabled: true,
      webhook: 'http://plain.example',
    });
    assert.equal(bad.status, 422);
    assert.equal((await dc.call('GET', '/api/cloud/watch/ghost')).status, 404);
  });

  it('is unavailable without the hosted service', async () => {
    const off = await start({}, seededDir({ cloud: { configured: false, balance_credits: null } }));
    try {
      const state = (await (await off.call('GET', '/api/cloud/watch/acme')).json()) as Repo;
      assert.equal(state.available, false);
      assert.equal(state.enabled, false);
      assert.equal(
        (await off.call('POST', '/api/cloud/watch/acme', { enabled: true })).status,
        409,
      );
    } finally {
      await off.stop();
    }
  });
});
