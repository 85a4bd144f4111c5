/*
 * Secrets stay secret: credentials travel only over HTTPS or to this computer, and the user
 * info of an address typed into a form is never shown back.
 */
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { credentialRefusal } from '../src/remote/transport.js';
import { seededDir, start, type Running } from './remote-harness.js';

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Runs the devcore's outgoing requests through a guard: a request to any address outside
 * loopback is recorded and fails as unreachable, so no test ever sends traffic off this machine.
 */
function guardFetch() {
  const real = globalThis.fetch;
  const outside: string[] = [];
  globalThis.fetch = (async (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
    if (!LOOPBACK.has(url.hostname)) {
      outside.push(url.href);
      throw new TypeError('fetch failed (blocked by the test)');
    }
    return real(input, init);
  }) as typeof fetch;
  return { outside, restore: () => (globalThis.fetch = real) };
}

describe('which addresses credentials may go to', () => {
  const cases: [string, boolean][] = [
    ['https://node.acme.example:8443', true],
    ['https://203.0.113.7', true],
    ['http://127.0.0.1:8000', true],
    ['http://127.45.0.3:8000', true],
    ['http://localhost:8000', true],
    ['http://[::1]:8000', true],
    ['http://node.acme.example:8000', false],
    ['http://203.0.113.7:8000', false],
    ['http://0.0.0.0:8000', false],
    ['http://127.0.0.1.nip.io:8000', false],
    ['http://localhost.acme.example', false],
    ['ftp://127.0.0.1', false],
  ];
  for (const [url, allowed] of cases) {
    it(`${allowed ? 'allows' : 'refuses'} ${url}`, () => {
      const why = credentialRefusal(new URL(url));
      if (allowed) assert.equal(why, null);
      else assert.match(why ?? '', /https|this computer/);
    });
  }
});

describe('credentials to watcher nodes', () => {
  let dc: Running;
  let guard: ReturnType<typeof guardFetch>;
  before(async () => {
    // A node registered at a plain address by an earlier version, with a saved credential.
    const dir = seededDir({
      'remote.nodes': {
        nodes: [
          {
            id: 'node-old',
            project_id: 'acme',
            name: 'old node',
            kind: 'self_deployed',
            url: 'http://203.0.113.7:8000',
            last_seen: null,
            status: 'unknown',
            managed: false,
            created_at: 1,
            api_token: 'c'.repeat(64),
            review_token: 'd'.repeat(64),
          },
        ],
      },
      connections: {
        acme: {
          sentry: {
            values: { token: 'sntrys_abcdefabcdefabcdefabcdef', organization: 'acme' },
            identity: 'acme',
            connected_at: 1,
          },
        },
      },
    });
    dc = await start({}, dir);
  });
  after(() => dc.stop());
  beforeEach(() => (guard = guardFetch()));
  afterEach(() => guard.restore());

  it('refuses to register a plain http address outside this computer, before connecting', async () => {
    const res = await dc.call('POST', '/api/nodes/register', {
      project_id: 'acme',
      url: 'http://203.0.113.7:8000',
      api_token: 'e'.repeat(64),
      review_token: 'f'.repeat(64),
    });
    const body = (await res.json()) as { message: string; detail: { loc: string[] }[] };
    assert.equal(res.status, 422, JSON.stringify(body));
    assert.deepEqual(
      body.detail.map((d) => d.loc.join('.')),
      ['body.url'],
    );
    assert.match(body.message, /https/);
    assert.deepEqual(guard.outside, [], 'no connection was attempted');
    const list = (await (await dc.call('GET', '/api/nodes?project_id=acme')).json()) as {
      nodes: { id: string }[];
    };
    assert.deepEqual(
      list.nodes.map((n) => n.id),
      ['node-old'],
      'nothing was registered',
    );
  });

  it('refuses to hand credentials to a node kept at a plain address, and never sends it its token', async () => {
    const res = await dc.call('POST', '/api/nodes/node-old/sync-credentials');
    const body = (await res.json()) as { message: string };
    assert.ok(res.status >= 400 && res.status < 500, `${res.status} ${JSON.stringify(body)}`);
    assert.match(body.message, /old node/);
    assert.match(body.message, /https/);
    const list = (await (await dc.call('GET', '/api/nodes?project_id=acme')).json()) as {
      nodes: { id: string; status: string; error?: string }[];
    };
    assert.match(list.nodes[0]!.error ?? '', /https/, 'the node list says why it is not asked');
    assert.deepEqual(guard.outside, [], 'neither the credentials nor the token went out');
  });
});

describe('user info of addresses', () => {
  let dc: Running;
  before(async () => {
    dc = await start();
  });
  after(() => dc.stop());

  it('is never shown back: identity, connector page, list, audit and its CSV', async () => {
    const SECRET = 's3cr3t-Pw';
    const cases: [string, Record<string, string>][] = [
      [
        'grafana',
        { url: `https://admin:${SECRET}@grafana.acme.example`, token: 'glsa_' + 'a'.repeat(24) },
      ],
      [
        'gitlab',
        { url: `https://ops:${SECRET}@gitlab.acme.example`, token: 'glpat-' + 'a'.repeat(20) },
      ],
      ['redis', { url: `rediss://default:${SECRET}@cache.acme.example:6379` }],
    ];
    for (const [id, values] of cases) {
      const res = await dc.call('POST', `/api/connectors/${id}/connect?project_id=acme`, values);
      const text = await res.text();
      assert.equal(res.status, 200, `${id}: ${text}`);
      assert.ok(
        !text.includes(SECRET) && !text.includes('admin:') && !text.includes('ops:'),
        `${id} connect: ${text}`,
      );
    }
    const reads = [
      '/api/connectors?project_id=acme',
      ...cases.map(([id]) => `/api/connectors/${id}?project_id=acme`),
      '/api/audit?project_id=acme',
      '/api/audit.csv?project_id=acme',
    ];
    for (const p of reads) {
      const text = await (await dc.call('GET', p)).text();
      assert.ok(!text.includes(SECRET), `${p}: ${text.slice(0, 300)}`);
    }
    const grafana = (await (
      await dc.call('GET', '/api/connectors/grafana?project_id=acme')
    ).json()) as { connector: { identity: string } };
    assert.match(grafana.connector.identity, /grafana\.acme\.example/, 'the host is still shown');
  });

  it('a node registered at an address with user info shows neither in its record nor in the audit', async () => {
    const cmds = (await (
      await dc.call('GET', '/api/nodes/deploy-commands?project_id=acme')
    ).json()) as { api_token: string; review_token: string };
    const { freePort } = await import('../src/remote/nodecore.js');
    const url = `http://ops:n0de-Pw@127.0.0.1:${await freePort()}`;
    // As the form sends it: the typed address as the name too.
    const res = await dc.call('POST', '/api/nodes/register', {
      project_id: 'acme',
      url,
      name: url,
      api_token: cmds.api_token,
      review_token: cmds.review_token,
    });
    const text = await res.text();
    assert.equal(res.status, 201, text);
    for (const t of [
      text,
      await (await dc.call('GET', '/api/nodes?project_id=acme')).text(),
      await (await dc.call('GET', '/api/audit?project_id=acme')).text(),
    ]) {
      assert.ok(!t.includes('n0de-Pw') && !t.includes('ops:'), t.slice(0, 300));
    }
  });
});
