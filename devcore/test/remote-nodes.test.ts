import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { freePort, NodeCores } from '../src/remote/nodecore.js';
import { diagnose } from '../src/remote/ssh-doctor.js';
import { hostKeyOf } from '../src/remote/ssh-server.js';
import {
  alive,
  API,
  eventually,
  parseFrames,
  REVIEW,
  seededDir,
  start,
  type Running,
} from './remote-harness.js';

const MAIN_JS = fileURLToPath(new URL('../src/main.js', import.meta.url));

type Frame = Record<string, any>;

async function install(call: Running['call'], host: string, strategy = 'docker'): Promise<Frame[]> {
  const target = { host, port: 22, username: 'ubuntu', password: 'correct horse' };
  const key = (await (await call('POST', '/api/nodes/ssh/probe', target)).json()) as {
    fingerprint: string;
  };
  const res = await call('POST', '/api/nodes/ssh/install', {
    ...target,
    fingerprint: key.fingerprint,
    strategy,
    project_id: 'acme',
    name: host,
  });
  assert.equal(res.status, 200);
  return parseFrames(await res.text());
}

async function connectionOf(call: Running['call'], id: string) {
  const res = await call('GET', `/api/nodes/${id}/connection`);
  assert.equal(res.status, 200);
  return (await res.json()) as { url: string; api_token: string; review_token: string };
}

/** The node core answers its own token and refuses the parent's. */
async function assertOwnCore(conn: { url: string; api_token: string }) {
  const health = await fetch(`${conn.url}/api/health`, {
    headers: { Authorization: `Bearer ${conn.api_token}` },
  });
  assert.equal(health.status, 200);
  assert.equal(typeof ((await health.json()) as { version: unknown }).version, 'string');
  assert.notEqual(conn.api_token, API);
  const own = await fetch(`${conn.url}/api/nodes`, {
    headers: { Authorization: `Bearer ${conn.api_token}` },
  });
  assert.equal(own.status, 200);
  const parents = await fetch(`${conn.url}/api/nodes`, {
    headers: { Authorization: `Bearer ${API}` },
  });
  assert.equal(parents.status, 401);
}

const refused = async (url: string) => {
  try {
    await fetch(`${url}/api/health`, { signal: AbortSignal.timeout(1000) });
    return undefined;
  } catch {
    return true;
  }
};

describe('node cores', () => {
  let dc: Running;
  before(async () => {
    dc = await start();
  });
  after(() => dc.stop());

  it('an SSH install brings up a node core reached through its connection, stopped with the parent', async () => {
    const frames = await install(dc.call, 'srv.example.test');
    const final = frames[frames.length - 1]!;
    assert.equal(final.done, true, JSON.stringify(final));
    assert.equal(final.error, undefined);
    for (const f of frames.slice(0, -1))
      assert.ok(['running', 'done'].includes(f.status) && typeof f.step === 'string');
    const id = final.node.id as string;

    const listed = (await (await dc.call('GET', '/api/nodes?project_id=acme')).json()) as {
      nodes: Frame[];
    };
    const node = listed.nodes.find((n) => n.id === id)!;
    assert.equal(node.status, 'online');
    assert.equal(node.kind, 'ssh');
    assert.equal(node.strategy, 'docker');
    assert.equal('api_token' in node, false, 'tokens stay out of the list');

    const conn = await connectionOf(dc.call, id);
    assert.match(conn.api_token, /^[0-9a-f]{64}$/);
    assert.match(conn.review_token, /^[0-9a-f]{64}$/);
    await assertOwnCore(conn);

    // The node core holds one project, "default"; the placement picker writes the real record over it.
    const nodeCall = (method: string, p: string, body?: unknown) =>
      fetch(conn.url + p, {
        method,
        headers: { Authorization: `Bearer ${conn.api_token}`, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    const before = (await (await nodeCall('GET', '/api/projects')).json()) as { projects: Frame[] };
    assert.deepEqual(
      before.projects.map((p) => p.id),
      ['default'],
    );
    const placed = await nodeCall('POST', '/api/projects', {
      project: {
        id: 'default',
        name: 'Acme storefront',
        domains: ['shop.acme.test'],
        watcher: { kind: 'local', node_id: null },
      },
    });
    assert.equal(placed.status, 201, await placed.clone().text());
    const afterPlace = (await (await nodeCall('GET', '/api/projects')).json()) as {
      projects: Frame[];
    };
    assert.deepEqual(
      afterPlace.projects.map((p) => [p.id, p.name]),
      [['default', 'Acme storefront']],
    );

    await dc.stop();
    await eventually(() => refused(conn.url), 8000, 'the node core to stop with its parent');
    dc = await start();
  });

  it('a failed install reports the step and the output, leaves no node, and the doctor reads it', async () => {
    const frames = await install(dc.call, 'fail.example.test');
    const final = frames[frames.length - 1]!;
    assert.equal(final.done, true);
    assert.equal(final.failed_step, 'Start the Tovra core');
    assert.match(final.output, /permission denied/);
    assert.ok(frames.some((f) => f.step === 'Start the Tovra core' && f.status === 'failed'));
    const listed = (await (await dc.call('GET', '/api/nodes?project_id=acme')).json()) as {
      nodes: Frame[];
    };
    assert.deepEqual(listed.nodes, []);

    const doctor = await dc.call('POST', '/api/nodes/ssh/doctor', {
      facts: {},
      strategy: 'docker',
      options: ['docker', 'native'],
      step: final.failed_step,
      output: final.output,
    });
    const read = (await doctor.json()) as Frame;
    assert.equal(read.state, 'ready');
    assert.deepEqual(read.remedy, { kind: 'switch_strategy', strategy: 'native' });
    assert.ok(read.quotes.every((q: string) => final.output.includes(q)));
  });

  it('probes answer a stable host key, then inspect only after the key is confirmed', async () => {
    const t = { host: 'srv.example.test', port: 2222, username: 'ubuntu', use_agent: true };
    const key = (await (await dc.call('POST', '/api/nodes/ssh/probe', t)).json()) as Frame;
    assert.deepEqual(key, hostKeyOf('srv.example.test', 2222));
    const inspect = (await (
      await dc.call('POST', '/api/nodes/ssh/probe', { ...t, fingerprint: key.fingerprint })
    ).json()) as Frame;
    assert.equal(inspect.plan.strategy, 'docker');
    assert.ok(inspect.facts.mem_mb > 0);

    const cases: [string, Record<string, unknown>, number, RegExp][] = [
      ['wrong fingerprint', { ...t, fingerprint: 'SHA256:other' }, 409, /does not match/],
      ['host that never answers', { ...t, host: 'unreachable.example.test' }, 502, /timed out/],
      ['two sign-in methods', { ...t, password: 'x' }, 422, /exactly one way to sign in/],
      ['no sign-in method', { host: 'a.test', username: 'u' }, 422, /exactly one way to sign in/],
      [
        'refused login',
        { ...t, username: 'denied', fingerprint: key.fingerprint },
        400,
        /permission denied/,
      ],
    ];
    for (const [what, body, status, msg] of cases) {
      const res = await dc.call('POST', '/api/nodes/ssh/probe', body);
      assert.equal(res.status, status, what);
      assert.match(((await res.json()) as { message: string }).message, msg, what);
    }
    const small = { ...t, host: 'small.example.test' };
    const smallKey = hostKeyOf(small.host, small.port).fingerprint;
    const tooSmall = (await (
      await dc.call('POST', '/api/nodes/ssh/probe', { ...small, fingerprint: smallKey })
    ).json()) as Frame;
    assert.match(tooSmall.error, /at least 1024 MB/);
    assert.equal(tooSmall.plan, undefined);
  });

  it('a registration with the deploy tokens brings up a core at the typed loopback address', async () => {
    const cmds = (await (
      await dc.call('GET', '/api/nodes/deploy-commands?project_id=acme')
    ).json()) as Frame;
    assert.ok(cmds.docker.includes(cmds.api_token) && cmds.helm.includes(cmds.review_token));
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    const res = await dc.call('POST', '/api/nodes/register', {
      project_id: 'acme',
      url,
      api_token: cmds.api_token,
      review_token: cmds.review_token,
      name: url,
    });
    assert.equal(res.status, 201, await res.clone().text());
    const { id } = (await res.json()) as { id: string };
    const conn = await connectionOf(dc.call, id);
    assert.deepEqual(conn, { url, api_token: cmds.api_token, review_token: cmds.review_token });
    await assertOwnCore(conn);

    // Saved credentials travel to the node's core, which connects with them.
    const c = await dc.call('POST', '/api/connectors/sentry/connect?project_id=acme', {
      token: 'sntrys_abcdefabcdefabcdefabcdef',
      organization: 'acme',
    });
    assert.equal(c.status, 200, await c.clone().text());
    const sync = await dc.call('POST', `/api/nodes/${id}/sync-credentials`);
    assert.deepEqual(await sync.json(), { synced: ['sentry'] });
    const onNode = (await (
      await fetch(`${url}/api/connectors?project_id=default`, {
        headers: { Authorization: `Bearer ${conn.api_token}` },
      })
    ).json()) as { connectors: Frame[] };
    assert.equal(onNode.connectors.find((x) => x.id === 'sentry')?.status, 'connected');

    // Once a core answers there, registering again trusts it only with its token.
    const again = await dc.call('POST', '/api/nodes/register', {
      project_id: 'acme',
      url,
      api_token: 'f'.repeat(64),
      review_token: 'e'.repeat(64),
    });
    assert.equal(again.status, 400);
    const bad = await dc.call('POST', '/api/nodes/register', {
      project_id: 'acme',
      url: 'ftp://x',
      api_token: '',
      review_token: 'r',
    });
    assert.equal(bad.status, 422);
    const locs = ((await bad.json()) as { detail: { loc: string[] }[] }).detail.map((d) =>
      d.loc.join('.'),
    );
    assert.deepEqual(locs.sort(), ['body.api_token', 'body.url']);
    assert.equal((await dc.call('GET', '/api/nodes/nope/connection')).status, 404);
  });
});

describe('installs that are tried again', () => {
  let dc: Running;
  before(async () => {
    dc = await start();
  });
  after(() => dc.stop());

  const installWith = async (target: Record<string, unknown>, strategy = 'docker') => {
    const key = hostKeyOf(String(target.host), 22);
    const res = await dc.call('POST', '/api/nodes/ssh/install', {
      port: 22,
      ...target,
      fingerprint: key.fingerprint,
      strategy,
      project_id: 'acme',
      name: target.host,
    });
    return {
      status: res.status,
      frames: (res.status === 200 ? parseFrames(await res.text()) : []) as Frame[],
      body: res.status === 200 ? undefined : ((await res.json()) as Frame),
    };
  };

  it('signs in with the key Tovra put on the server once the password was forgotten, and only there', async () => {
    const first = await installWith({
      host: 'fail.example.test',
      username: 'ubuntu',
      password: 'correct horse',
    });
    assert.equal(first.frames.at(-1)!.failed_step, 'Start the Tovra core');
    assert.ok(first.frames.some((f) => f.step === 'Install a Tovra key' && f.status === 'done'));

    const retry = await installWith(
      { host: 'fail.example.test', username: 'ubuntu', password: '' },
      'native',
    );
    const signIn = retry.frames.filter((f) => f.step === 'Sign in').at(-1)!;
    assert.equal(signIn.detail, 'Signed in with the key Tovra installed');
    assert.ok(!retry.frames.some((f) => f.step === 'Install a Tovra key'));

    for (const other of [
      { host: 'srv2.example.test', username: 'ubuntu', password: '' },
      { host: 'fail.example.test', username: 'root', password: '' },
    ]) {
      const refused = await installWith(other);
      assert.equal(refused.status, 422, JSON.stringify(other));
      assert.deepEqual(
        refused.body!.detail.map((d: Frame) => d.loc.join('.')),
        ['body.password'],
      );
    }
  });

  it('a flaky host fails its download once with a read that says to try again, then installs', async () => {
    const first = await installWith({
      host: 'flaky.example.test',
      username: 'ubuntu',
      use_agent: true,
    });
    const end = first.frames.at(-1)!;
    assert.equal(end.failed_step, 'Pull the Tovra image');
    const read = diagnose({
      strategy: 'docker',
      options: ['docker', 'native'],
      step: end.failed_step,
      output: end.output,
    }) as Frame;
    assert.deepEqual(read.remedy, { kind: 'retry' });
    const second = await installWith({
      host: 'flaky.example.test',
      username: 'ubuntu',
      use_agent: true,
    });
    assert.equal(typeof second.frames.at(-1)!.node?.id, 'string');
  });

  it("a node core takes requests from its parent's browser view", async () => {
    const { frames } = await installWith({
      host: 'srv3.example.test',
      username: 'ubuntu',
      use_agent: true,
    });
    const conn = await connectionOf(dc.call, frames.at(-1)!.node.id);
    const parentOrigin = dc.url;
    const preflight = await fetch(`${conn.url}/api/projects`, {
      method: 'OPTIONS',
      headers: { Origin: parentOrigin, 'Access-Control-Request-Method': 'POST' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), parentOrigin);
    const stranger = await fetch(`${conn.url}/api/projects`, {
      method: 'OPTIONS',
      headers: { Origin: 'http://127.0.0.1:1', 'Access-Control-Request-Method': 'POST' },
    });
    assert.equal(stranger.status, 403);
  });
});

describe('node core port', () => {
  let dc: Running;
  before(async () => {
    dc = await start();
  });
  after(() => dc.stop());

  it('is chosen again when another process takes it between the check and the bind', async () => {
    // Holds the port the node core asks for, while the free-port check is told it is free:
    // the window between checking a port and the child binding it.
    const holder = net.createServer();
    await new Promise<void>((r) => holder.listen(0, '127.0.0.1', () => r()));
    const held = (holder.address() as net.AddressInfo).port;
    const cores = new NodeCores(dc.core.ctx, { portFree: async () => true });
    try {
      const core = await cores.ensure({
        nodeId: 'node-race',
        dataDir: `${dc.dir}/nodes/node-race`,
        apiToken: API,
        reviewToken: REVIEW,
        port: held,
      });
      assert.notEqual(core.port, held);
      const health = await fetch(`${core.url}/api/health`);
      assert.equal(health.status, 200);
      await health.arrayBuffer();
    } finally {
      await cores.stopAll();
      holder.close();
    }
  });
});

describe('node core lifeline', () => {
  it('ends the node core when its parent is killed outright', async () => {
    const dir = seededDir();
    const port = await freePort();
    const parent = spawn(process.execPath, [MAIN_JS, '--port', String(port)], {
      env: {
        ...process.env,
        TOVRA_API_TOKEN: API,
        TOVRA_REVIEW_TOKEN: REVIEW,
        DEVCORE_DATA_DIR: dir,
        DEVCORE_SCENARIO: 'first-run',
        DEVCORE_SPEED: '50',
      },
      stdio: 'ignore',
    });
    try {
      const url = `http://127.0.0.1:${port}`;
      await eventually(
        async () => ((await fetch(`${url}/api/health`).catch(() => null))?.ok ? true : undefined),
        10_000,
        'parent up',
      );
      const call: Running['call'] = (method, p, body) =>
        fetch(url + p, {
          method,
          headers: { Authorization: `Bearer ${API}`, 'Content-Type': 'application/json' },
          body: body === undefined ? undefined : JSON.stringify(body),
        });
      const frames = await install(call, 'srv.example.test', 'native');
      const conn = await connectionOf(call, frames[frames.length - 1]!.node.id);
      await assertOwnCore(conn);
      parent.kill('SIGKILL');
      await eventually(() => refused(conn.url), 8000, 'the node core to follow its parent');
    } finally {
      if (alive(parent.pid!)) parent.kill('SIGKILL');
      (await import('node:fs')).rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('install doctor', () => {
  const cases: [string, Parameters<typeof diagnose>[0], Frame][] = [
    [
      'docker refused, native possible',
      {
        strategy: 'docker',
        options: ['docker', 'native'],
        step: 's',
        output:
          'docker: permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock',
      },
      { state: 'ready', remedy: { kind: 'switch_strategy', strategy: 'native' } },
    ],
    [
      'docker refused, nothing else possible',
      {
        strategy: 'docker',
        options: ['docker'],
        step: 's',
        output: 'permission denied while trying to connect to the Docker daemon socket',
      },
      { state: 'ready', remedy: { kind: 'operator_step', text: 'sudo usermod -aG docker $USER' } },
    ],
    [
      'port taken, with colour codes in the output',
      {
        strategy: 'native',
        options: ['native'],
        step: 's',
        output:
          'x\n\u001b[31mError: listen tcp 127.0.0.1:9100: bind: address already in use\u001b[0m',
      },
      {
        state: 'ready',
        quotes: ['Error: listen tcp 127.0.0.1:9100: bind: address already in use'],
      },
    ],
    [
      'no output',
      { strategy: 'docker', options: [], step: 's', output: '  \n' },
      { state: 'abstained' },
    ],
    [
      'unknown output',
      { strategy: 'docker', options: [], step: 'Check health', output: 'core: exit status 3' },
      { state: 'abstained' },
    ],
  ];
  for (const [what, input, expected] of cases) {
    it(what, () => {
      const read = diagnose(input) as Frame;
      for (const [k, v] of Object.entries(expected)) assert.deepEqual(read[k], v, `${what}: ${k}`);
      if (read.state === 'ready') assert.ok(!/\u001b/.test(read.output));
      else assert.ok(read.reason.length > 0);
    });
  }
});
