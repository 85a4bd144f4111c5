import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { browserViewPolicy, POLICY_FILES } from '../src/csp.js';
import { call, startCore, TOKEN, waitFor, type Running } from './helpers.js';

const P = 'acme-storefront';

describe('core contract', () => {
  let c: Running;
  before(async () => {
    c = await startCore();
  });
  after(() => c.stop());

  it('refuses requests without the right tokens', async () => {
    const cases: [string, Parameters<typeof call>[2], number][] = [
      ['/api/health', { token: null }, 200],
      ['/api/projects', { token: null }, 401],
      ['/api/projects', { token: 'c'.repeat(64) }, 401],
      ['/api/no-such-thing', { token: null }, 401],
      ['/api/projects', {}, 200],
      ['/api/cloud/connection', { method: 'DELETE' }, 403],
      ['/api/cloud/connection', { method: 'DELETE', review: 'd'.repeat(64) }, 403],
      [
        '/api/incidents/INC-1045/plan?project_id=' + P,
        { method: 'POST', body: { environment: 'production' } },
        403,
      ],
      [
        '/api/incidents/INC-1045/plan/decision?project_id=' + P,
        { method: 'POST', body: { plan_hash: 'x', approved: true }, review: 'wrong' },
        403,
      ],
    ];
    for (const [path, opts, status] of cases) {
      const r = await call(c.base, path, opts);
      assert.equal(r.status, status, `${opts?.method ?? 'GET'} ${path}`);
      if (status >= 400) assert.equal(typeof r.body.message, 'string');
    }
    const health = await call(c.base, '/api/health', { token: null });
    assert.equal(typeof health.body.version, 'string');
  });

  it('answers CORS preflight for the shell origin only', async () => {
    const pre = (origin: string) =>
      fetch(`${c.base}/api/incidents`, {
        method: 'OPTIONS',
        headers: {
          Origin: origin,
          'Access-Control-Request-Method': 'POST',
          'Access-Control-Request-Headers':
            'authorization, content-type, x-tovra-review-token, sentry-trace, baggage',
        },
      });
    const ok = await pre('tovra://localhost');
    assert.equal(ok.status, 204);
    assert.equal(ok.headers.get('access-control-allow-origin'), 'tovra://localhost');
    for (const h of [
      'authorization',
      'x-tovra-review-request',
      'x-tovra-review-token',
      'sentry-trace',
      'baggage',
    ]) {
      assert.ok(ok.headers.get('access-control-allow-headers')!.toLowerCase().includes(h), h);
    }
    const bad = await pre('https://evil.example');
    assert.equal(bad.headers.get('access-control-allow-origin'), null);
    const refused = await call(c.base, '/api/projects', {
      token: null,
      headers: { Origin: 'tovra://localhost' },
    });
    assert.equal(
      refused.headers.get('access-control-allow-origin'),
      'tovra://localhost',
      'a refusal is readable by the page',
    );
  });

  it('validates bodies with message and detail', async () => {
    const r = await call(c.base, '/api/projects', {
      method: 'POST',
      body: { project: { id: 'Bad Id', domains: 'x' } },
    });
    assert.equal(r.status, 422);
    const locs = r.body.detail.map((d: any) => d.loc.join('.'));
    assert.ok(locs.includes('body.project.name'));
    assert.ok(locs.includes('body.project.domains'));
    assert.ok(locs.includes('body.project.id'));
    assert.match(r.body.message, /project\.name: Field required/);
  });
});

describe('projects, connectors and watches', () => {
  let c: Running;
  before(async () => {
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' });
  });
  after(() => c.stop());

  it('starts empty, creates, updates, scopes and removes a project', async () => {
    assert.deepEqual((await call(c.base, '/api/projects')).body.projects, []);
    assert.equal(
      (await call(c.base, '/api/connectors')).body.connectors.length,
      19,
      'the catalog works before any project',
    );
    const made = await call(c.base, '/api/projects', {
      method: 'POST',
      body: { project: { id: 'globex', name: 'Globex', domains: ['globex.example'] } },
    });
    assert.equal(made.status, 201, made.text);
    assert.equal(made.body.project.watcher.kind, 'local');
    const dup = await call(c.base, '/api/projects', {
      method: 'POST',
      body: { project: { id: 'globex', name: 'Again' } },
    });
    assert.equal(dup.status, 409);
    const up = await call(c.base, '/api/projects/globex', {
      method: 'PUT',
      body: { project: { repos: ['globex/web'] } },
    });
    assert.deepEqual(up.body.project.repos, ['globex/web']);
    assert.equal(up.body.project.name, 'Globex', 'a partial update keeps the other fields');
    const cases: [string, number][] = [
      ['/api/incidents?project_id=nope', 404],
      ['/api/telemetry?project_id=nope', 404],
      ['/api/audit?project_id=nope', 404],
      ['/api/projects/nope', 404],
      ['/api/incidents?project_id=globex', 200],
      ['/api/incidents?project_id=default', 200],
    ];
    for (const [p, s] of cases) {
      const r = await call(c.base, p);
      assert.equal(r.status, s, p);
      if (s === 404) assert.match(r.body.message, /not found/);
    }
    const q = await call(c.base, '/api/projects/globex/scope/questions', { method: 'POST' });
    assert.equal(q.body.status, 'ready');
    const kinds = new Set(q.body.questions.map((x: any) => x.kind));
    for (const k of ['single', 'multi', 'text']) assert.ok(kinds.has(k), k);
    const saved = await call(c.base, '/api/projects/globex/scope/answers', {
      method: 'POST',
      body: {
        answers: {
          criticality: { options: ['Internal or experimental'], text: '' },
          healthy: { options: [], text: 'p95 under 300 ms' },
        },
      },
    });
    assert.equal(saved.status, 200, saved.text);
    const scope = (await call(c.base, '/api/projects/globex/scope')).body.scope;
    assert.equal(scope.slo_notes, 'p95 under 300 ms');
    const del = await call(c.base, '/api/projects/globex', { method: 'DELETE' });
    assert.equal(del.status, 200);
    assert.equal((await call(c.base, '/api/projects/globex')).status, 404);
    assert.ok((await call(c.base, '/api/audit?project_id=globex')).status === 404);
  });

  it('checks repositories against the project being set up, and removes exactly the named project', async () => {
    const GH = { token: `ghp_${'c'.repeat(36)}` };
    for (const [id, name] of [
      ['first', 'First'],
      ['second', 'Second'],
    ]) {
      const made = await call(c.base, '/api/projects', {
        method: 'POST',
        body: { project: { id, name, repos: ['acme/storefront'] } },
      });
      assert.equal(made.status, 201, made.text);
    }
    // Only the newer project has GitHub; the unscoped check is about it, the project just made.
    const connected = await call(c.base, '/api/connectors/github/connect?project_id=second', {
      method: 'POST',
      body: GH,
    });
    assert.equal(connected.status, 200, connected.text);
    const check = await call(c.base, '/api/connectors/github/check-repo?repo=ACME%2FStorefront');
    assert.deepEqual(check.body, { ok: true, repo: 'acme/storefront' });

    // "default" is not a project here: removing it must not remove the one it would stand for.
    const refused = await call(c.base, '/api/projects/default', { method: 'DELETE' });
    assert.equal(refused.status, 404);
    assert.equal((await call(c.base, '/api/projects/second', { method: 'DELETE' })).status, 200);
    const left = (await call(c.base, '/api/projects')).body.projects.map(
      (p: { id: string }) => p.id,
    );
    assert.ok(left.includes('first') && !left.includes('second'), JSON.stringify(left));
    assert.equal((await call(c.base, '/api/projects/first', { method: 'DELETE' })).status, 200);
  });

  it('tests credentials before saving them and runs the watch lifecycle', async () => {
    await call(c.base, '/api/projects', {
      method: 'POST',
      body: { project: { id: 'initech', name: 'Initech', domains: [], repos: ['initech/Portal'] } },
    });
    const q = '?project_id=initech';
    const bad = await call(c.base, `/api/connectors/github/connect${q}`, {
      method: 'POST',
      body: { token: 'ghp_invalid' },
    });
    assert.equal(bad.status, 400);
    assert.match(bad.body.message, /GitHub answered 401/);
    const missing = await call(c.base, `/api/connectors/aws/connect${q}`, {
      method: 'POST',
      body: {},
    });
    assert.equal(missing.status, 422);
    assert.match(missing.body.message, /required/);
    const good = await call(c.base, `/api/connectors/github/connect${q}`, {
      method: 'POST',
      body: { token: 'ghp_' + 'A'.repeat(36) },
    });
    assert.equal(good.status, 200, good.text);
    assert.equal(good.body.identity, 'acme-ops');
    const rec = (await call(c.base, `/api/connectors/github${q}`)).body.connector;
    assert.equal(rec.status, 'connected');
    assert.ok(!JSON.stringify(rec).includes('AAAA'), 'saved secrets are never sent back');
    const check = await call(
      c.base,
      `/api/connectors/github/check-repo${q}&repo=${encodeURIComponent('https://github.com/initech/portal.git')}`,
    );
    assert.deepEqual(check.body, { ok: true, repo: 'initech/Portal' });

    const add = await call(c.base, `/api/connectors/github/watch${q}`, {
      method: 'POST',
      body: { target: 'initech/Portal', interval: 30 },
    });
    assert.equal(add.status, 200, add.text);
    const id = add.body.watch.watch_id;
    const tooFast = await call(c.base, `/api/connectors/github/watch${q}`, {
      method: 'PUT',
      body: { watch_id: id, interval: 3 },
    });
    assert.equal(tooFast.status, 422);
    const steps: [string, string, unknown, (w: any) => void][] = [
      ['PUT', '', { watch_id: id, interval: 120 }, (w) => assert.equal(w.interval, 120)],
      ['POST', '/pause', { watch_id: id }, (w) => assert.equal(w.status, 'paused')],
      ['POST', '/resume', { watch_id: id }, (w) => assert.equal(w.status, 'healthy')],
    ];
    for (const [method, suffix, body, check] of steps) {
      const r = await call(c.base, `/api/connectors/github/watch${suffix}${q}`, { method, body });
      assert.equal(r.status, 200, r.text);
      const w = (await call(c.base, `/api/watch/active${q}`)).body.watches.find(
        (x: any) => x.watch_id === id,
      );
      check(w);
    }
    const stop = await call(
      c.base,
      `/api/connectors/github/watch?watch_id=${id}&project_id=initech`,
      { method: 'DELETE' },
    );
    assert.equal(stop.status, 200);
    assert.equal((await call(c.base, `/api/watch/active${q}`)).body.watches.length, 0);
    const off = await call(c.base, `/api/connectors/github/disconnect${q}`, { method: 'POST' });
    assert.equal(off.status, 200);
    assert.equal(
      (await call(c.base, `/api/connectors/github${q}`)).body.connector.status,
      'unconfigured',
    );
  });
});

describe('audit chain', () => {
  it('is intact, then broken at the tampered entry after a restart', async () => {
    const first = await startCore();
    const entries = (await call(first.base, `/api/audit?project_id=${P}&limit=500`)).body;
    assert.equal(entries.chain.intact, true);
    assert.ok(entries.entries.length > 10);
    const csv = await call(first.base, `/api/audit.csv?project_id=${P}&kind=action`);
    assert.match(csv.headers.get('content-type')!, /text\/csv/);
    const lines = csv.text.trim().split('\r\n');
    assert.equal(lines[0], 'seq,ts,kind,action,status,actor,summary,incident_id,decision,hash');
    assert.ok(lines.slice(1).every((l) => l.split(',')[2] === 'action'));
    await first.stop();

    const second = await startCore({ DEVCORE_TAMPER_AUDIT_SEQ: '7' }, first.dir);
    try {
      const r = (await call(second.base, `/api/audit?project_id=${P}&limit=500`)).body;
      assert.deepEqual(r.chain, { intact: false, broken_at_seq: 7 });
      assert.ok(r.entries.length >= entries.entries.length, 'state survived the restart');
    } finally {
      await second.stop();
    }
  });
});

describe('live stream', () => {
  it('sends metrics only for the subscribed project', async () => {
    const c = await startCore({ DEVCORE_SPEED: '40' });
    try {
      await call(c.base, '/api/projects', {
        method: 'POST',
        body: { project: { id: 'other', name: 'Other', domains: ['other.example'] } },
      });
      const refused = new WebSocket(
        `${c.base.replace('http', 'ws')}/ws/events?token=wrong&project_id=${P}`,
      );
      await new Promise<void>((res) => {
        refused.on('error', () => res());
        refused.on('close', () => res());
      });
      const ws = new WebSocket(
        `${c.base.replace('http', 'ws')}/ws/events?token=${TOKEN}&project_id=other`,
      );
      const got: any[] = [];
      ws.on('message', (d) => got.push(JSON.parse(String(d))));
      await waitFor('metrics', async () => got.some((m) => m.type === 'metrics'), 5000);
      const metrics = got.filter((m) => m.type === 'metrics');
      assert.ok(metrics.every((m) => m.project_id === 'other'));
      const entities = new Set(metrics.flatMap((m) => m.samples.map((s: any) => s.entity)));
      assert.deepEqual([...entities], ['ping:other.example']);
      const s = metrics[0].samples[0];
      for (const k of ['entity', 'metric', 'unit', 'value', 'ts']) assert.ok(k in s, k);

      await call(c.base, `/api/devcore-test/fault?project_id=other`, {
        method: 'POST',
        body: { kind: 'down', fix: 'none' },
      });
      const ev = await waitFor(
        'events',
        async () => got.find((m) => Array.isArray(m.events) && m.events.length),
        5000,
      );
      for (const k of ['project_id', 'severity', 'connector', 'summary', 'timestamp', 'event_id'])
        assert.ok(k in ev.events[0], k);
      assert.equal(ev.events[0].project_id, 'other');
      ws.close();
    } finally {
      await c.stop();
    }
  });
});

describe('system map discovery', () => {
  let c: Running;
  before(async () => {
    c = await startCore();
  });
  after(() => c.stop());

  it('gives every discovery a new version and time, even when nothing changed', async () => {
    const discover = async () => {
      const r = await call(c.base, `/api/topology/discover?project_id=${P}`, {
        method: 'POST',
        body: { enrich: true },
      });
      assert.equal(r.status, 200, r.text);
      return r.body.snapshot as { version: number; created_at: number; nodes: unknown[] };
    };
    const first = await discover();
    const second = await discover();
    assert.deepEqual(second.nodes, first.nodes, 'the same infrastructure');
    assert.ok(second.version > first.version, `version ${first.version} then ${second.version}`);
    assert.ok(
      second.created_at > first.created_at,
      `created_at ${first.created_at} then ${second.created_at}`,
    );
    assert.equal(
      (await call(c.base, `/api/topology?project_id=${P}`)).body.snapshot.version,
      second.version,
    );
  });
});

describe('browser view', () => {
  let c: Running;
  let ui: string;
  before(async () => {
    ui = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-ui-'));
    fs.writeFileSync(path.join(ui, 'index.html'), '<!doctype html><title>Tovra</title>');
    c = await startCore({ DEVCORE_UI_DIST: ui });
  });
  after(async () => {
    await c.stop();
    fs.rmSync(ui, { recursive: true, force: true });
  });

  it("serves the page with the shell's content-security policy, plus its own origin for connections", async () => {
    // The policy the shell is built with, exactly: six directives in this order.
    const shellPolicy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
      "img-src 'self' data: blob:; connect-src 'self' ipc: tovra://localhost http://127.0.0.1:* ws://127.0.0.1:* https: wss:";
    const port = new URL(c.base).port;
    for (const p of ['/', '/index.html']) {
      const r = await call(c.base, p, { token: null });
      assert.equal(r.status, 200);
      assert.equal(
        r.headers.get('content-security-policy'),
        `${shellPolicy} http://127.0.0.1:${port} ws://127.0.0.1:${port}`,
      );
    }
  });

  it('reads the policy from the copy the build puts beside the core, and names what it cannot read', () => {
    const copy = fileURLToPath(new URL('../src/content_security_policy.txt', import.meta.url));
    assert.equal(POLICY_FILES[0], copy);
    assert.ok(fs.existsSync(copy), 'the build copied the policy file');
    assert.equal(
      browserViewPolicy(9000, [copy]),
      browserViewPolicy(9000, [
        fileURLToPath(
          new URL('../../../shell/src/app/content_security_policy.txt', import.meta.url),
        ),
      ]),
    );
    const missing = path.join(os.tmpdir(), 'no-such-policy.txt');
    assert.throws(
      () => browserViewPolicy(9000, [missing]),
      new RegExp(`cannot read the content-security policy \\(${missing}: ENOENT\\)`),
    );
    const cases: [string, RegExp | string][] = [
      ['# only a comment\n', /holds no directive/],
      ['default-src \'self\'\nscript-src "x"\n', /is not a directive/],
      ["default-src 'self'; script-src 'self'\n", /is not a directive/],
      ["default-src 'self'\n", /no connect-src directive/],
      [
        "# c\n\n  default-src 'self'  \r\nconnect-src 'self'\n",
        "default-src 'self'; connect-src 'self' http://127.0.0.1:9000 ws://127.0.0.1:9000",
      ],
    ];
    for (const [text, expected] of cases) {
      const file = path.join(
        fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-policy-')),
        'policy.txt',
      );
      fs.writeFileSync(file, text);
      if (typeof expected === 'string') assert.equal(browserViewPolicy(9000, [file]), expected);
      else assert.throws(() => browserViewPolicy(9000, [file]), expected, JSON.stringify(text));
    }
  });

  it('answers addresses that name no file as client errors', async () => {
    const cases: [string, number][] = [
      ['/%00', 400],
      ['/assets/%00.js', 400],
      ['/%2e%2e/%2e%2e/etc/passwd', 404],
      ['/no-such-file.js', 404],
    ];
    for (const [p, status] of cases) {
      const r = await call(c.base, p, { token: null });
      assert.equal(r.status, status, p);
      assert.equal(typeof r.body.message, 'string', p);
    }
  });
});
