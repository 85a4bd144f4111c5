/*
 * The built devcore as the shell starts it, driven the way any client drives it: over plain HTTP
 * with only its two tokens. Nothing here reaches into the devcore's code; the one aid is the test
 * hook that starts a fault, which the devcore documents for tests.
 */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  client,
  dispose,
  expectJson,
  launch,
  sleep,
  until,
  type Core,
  type Json,
} from './process-harness.js';

/** True once nothing accepts connections at `url` any more. */
async function refused(url: string): Promise<boolean> {
  try {
    const res = await fetch(`${url}/api/health`, { signal: AbortSignal.timeout(1000) });
    await res.arrayBuffer();
    return false;
  } catch {
    return true;
  }
}

/**
 * Reads a streamed answer as it arrives and checks its framing: every message is exactly
 * "data: " + one line of JSON + a blank line, and the stream ends on a message boundary.
 */
async function readFrames(res: Response): Promise<{ frames: Json[]; chunks: number }> {
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
  const reader = res.body!.getReader();
  const dec = new TextDecoder();
  let buf = '';
  let chunks = 0;
  const frames: Json[] = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    chunks++;
    buf += dec.decode(value, { stream: true });
    let i: number;
    while ((i = buf.indexOf('\n\n')) >= 0) {
      const block = buf.slice(0, i);
      buf = buf.slice(i + 2);
      assert.ok(
        block.startsWith('data: ') && !block.includes('\n'),
        `bad frame: ${JSON.stringify(block)}`,
      );
      frames.push(JSON.parse(block.slice('data: '.length)) as Json);
    }
  }
  assert.equal(buf, '', 'the stream ends on a message boundary');
  return { frames, chunks };
}

// A client with only the tokens walks all of this within a minute at this speed.
describe('the built devcore, driven as a black box', { timeout: 60_000 }, () => {
  let core: Core | undefined;
  let call: ReturnType<typeof client>;
  let projectId: string;
  let nodeUrl: string | undefined;
  let nodeId: string | undefined;
  let incidentId: string | undefined;
  let restarted: Core | undefined;
  const started = Date.now();

  before(async () => {
    core = await launch({ env: { DEVCORE_TEST_HOOKS: '1' } });
    call = client(core);
  });
  after(async () => {
    await dispose(restarted);
    await dispose(core);
    console.error(`# black-box walk took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  });

  it('lists the demo project and its incidents', async () => {
    const { projects } = await expectJson(call('GET', '/api/projects'));
    const acme = (projects as Json[]).find((p) => p.name === 'Acme storefront');
    assert.ok(acme, `the demo project is listed: ${JSON.stringify(projects)}`);
    projectId = acme.id;
    const { incidents } = await expectJson(call('GET', `/api/incidents?project_id=${projectId}`));
    assert.ok(
      (incidents as Json[]).some((i) => i.status === 'open'),
      'the demo has an open incident',
    );
    // Without the token nothing is answered.
    const anon = await fetch(`${core!.url}/api/projects`);
    assert.equal(anon.status, 401);
    assert.equal(typeof ((await anon.json()) as Json).message, 'string');
  });

  it('answers an address with a broken percent escape as a client error, not a crash', async () => {
    const cases: [string, number][] = [
      [`/api/incidents/%E0%A4%A?project_id=${projectId}`, 400],
      ['/api/nodes/%zz/connection', 400],
      ['/assets/%E0%A4%A.js', 404],
    ];
    for (const [p, status] of cases) {
      const body = await expectJson(call('GET', p), status);
      assert.equal(typeof body.message, 'string', p);
    }
    // A NUL in the address, without a token: refused plainly, and nothing is thrown.
    const nul = await fetch(`${core!.url}/%00`);
    assert.equal(nul.status, 400);
    assert.equal(typeof ((await nul.json()) as Json).message, 'string');
    assert.doesNotMatch(core!.log(), /\n\s+at /, 'no stack trace on stderr');
  });

  it('walks an incident from open through approval to recovered, all in the audit trail', async () => {
    const q = `?project_id=${projectId}`;
    const { incident: opened } = await expectJson(
      call('POST', `/api/devcore-test/fault${q}`, {
        entity: 'kubernetes:payments/*',
        kind: 'crashloop',
        fix: 'restart-pod',
        outcome: 'recover',
      }),
    );
    const id = (incidentId = opened.id as string);
    assert.equal(opened.status, 'open');
    const get = async () =>
      (await expectJson(call('GET', `/api/incidents/${id}${q}`))).incident as Json;
    assert.equal((await get()).status, 'open');

    const { incident: diagnosing } = await expectJson(
      call('POST', `/api/incidents/${id}/diagnose${q}`),
    );
    assert.ok(['diagnosing', 'awaiting_approval'].includes(diagnosing.status), diagnosing.status);
    const proposed = await until(
      'awaiting_approval',
      async () => {
        const i = await get();
        assert.ok(
          ['diagnosing', 'awaiting_approval'].includes(i.status),
          `unexpected status ${i.status}`,
        );
        return i.status === 'awaiting_approval' ? i : undefined;
      },
      15_000,
    );
    assert.equal(proposed.proposal.action_id, 'restart-pod');

    // Freezing the plan is a reviewed request: without the review headers it is refused.
    const unreviewed = await call('POST', `/api/incidents/${id}/plan${q}`, {
      environment: 'production',
    });
    assert.equal(unreviewed.status, 403);
    await unreviewed.arrayBuffer();
    const { review } = await expectJson(
      call(
        'POST',
        `/api/incidents/${id}/plan${q}`,
        { environment: 'production' },
        { review: true },
      ),
    );
    assert.match(review.plan_hash, /^[0-9a-f]{64}$/);
    assert.ok(Array.isArray(review.steps) && review.steps.length > 0, 'the frozen plan has steps');

    const { incident: approved } = await expectJson(
      call(
        'POST',
        `/api/incidents/${id}/plan/decision${q}`,
        { plan_hash: review.plan_hash, approved: true },
        { review: true },
      ),
    );
    assert.ok(['executing', 'verifying', 'recovered'].includes(approved.status), approved.status);
    const seen = new Set<string>([approved.status]);
    await until(
      'recovered',
      async () => {
        const s = (await get()).status as string;
        seen.add(s);
        assert.ok(['executing', 'verifying', 'recovered'].includes(s), `unexpected status ${s}`);
        return s === 'recovered' ? true : undefined;
      },
      30_000,
    );
    assert.ok(
      seen.has('executing') || seen.has('verifying'),
      `passed through execution: ${[...seen]}`,
    );

    const audit = await expectJson(call('GET', `/api/audit${q}&limit=1000`));
    const mine = (audit.entries as Json[]).filter((e) => e.incident_id === id);
    const approval = mine.find((e) => e.kind === 'approval_decided');
    assert.ok(
      approval,
      `the approval is in the audit trail: ${JSON.stringify(mine.map((e) => e.kind))}`,
    );
    assert.ok(
      mine.some((e) => e.kind === 'execution'),
      'the execution is in the audit trail',
    );
    assert.deepEqual(audit.chain, { intact: true, broken_at_seq: null });
    // The filter answers only the kind asked for.
    const executions = await expectJson(call('GET', `/api/audit${q}&kind=execution`));
    assert.ok(
      (executions.entries as Json[]).length > 0 &&
        (executions.entries as Json[]).every((e) => e.kind === 'execution'),
    );
  });

  it('streams a chat answer in frames that ends in done', async () => {
    const q = `?project_id=${projectId}`;
    const { session } = await expectJson(
      call('POST', `/api/chat/sessions${q}`, { title: 'Black box' }),
      201,
    );
    const res = await call('POST', `/api/chat/sessions/${session.session_id}/stream${q}`, {
      message: 'What is going on right now?',
    });
    const { frames } = await readFrames(res);
    assert.ok(frames.length >= 2, `several messages: ${JSON.stringify(frames)}`);
    const last = frames[frames.length - 1]!;
    assert.equal(last.type, 'done', JSON.stringify(last));
    assert.ok(
      frames.slice(0, -1).every((f) => f.type === 'tool' || f.type === 'text'),
      'tools and text come before done',
    );
    assert.ok(
      frames.some((f) => f.type === 'text'),
      'the answer has text',
    );
    const { session: stored } = await expectJson(
      call('GET', `/api/chat/sessions/${session.session_id}${q}`),
    );
    assert.deepEqual(
      (stored.messages as Json[]).map((m) => m.role),
      ['user', 'assistant'],
    );
  });

  it('installs a watcher node over SSH whose own core answers its health check', async () => {
    const target = {
      host: 'node1.example.test',
      port: 22,
      username: 'ubuntu',
      password: 'correct horse battery',
    };
    const key = await expectJson(call('POST', '/api/nodes/ssh/probe', target));
    assert.match(key.fingerprint, /^SHA256:/);
    const inspected = await expectJson(
      call('POST', '/api/nodes/ssh/probe', { ...target, fingerprint: key.fingerprint }),
    );
    assert.equal(inspected.error, undefined);
    const strategy = inspected.plan.strategy as string;

    const res = await call('POST', '/api/nodes/ssh/install', {
      ...target,
      fingerprint: key.fingerprint,
      strategy,
      project_id: projectId,
    });
    const { frames } = await readFrames(res);
    const final = frames[frames.length - 1]!;
    assert.equal(final.done, true, JSON.stringify(final));
    assert.equal(final.error, undefined, JSON.stringify(frames));
    assert.ok(
      frames
        .slice(0, -1)
        .every((f) => typeof f.step === 'string' && ['running', 'done'].includes(f.status)),
    );
    nodeId = final.node.id as string;

    const conn = await expectJson(call('GET', `/api/nodes/${nodeId}/connection`));
    assert.notEqual(conn.url, core!.url);
    assert.notEqual(conn.api_token, core!.api, 'the node core has its own token');
    nodeUrl = conn.url;
    const health = await expectJson(
      fetch(`${conn.url}/api/health`, { headers: { Authorization: `Bearer ${conn.api_token}` } }),
    );
    assert.equal(typeof health.version, 'string');
    const own = await expectJson(
      fetch(`${conn.url}/api/projects`, { headers: { Authorization: `Bearer ${conn.api_token}` } }),
    );
    assert.deepEqual(
      (own.projects as Json[]).map((p) => p.id),
      ['default'],
    );
    const parents = await fetch(`${conn.url}/api/projects`, {
      headers: { Authorization: `Bearer ${core!.api}` },
    });
    assert.equal(parents.status, 401, "the node core refuses the parent's token");
    await parents.arrayBuffer();

    const { nodes } = await expectJson(call('GET', `/api/nodes?project_id=${projectId}`));
    assert.equal((nodes as Json[]).find((n) => n.id === nodeId)?.status, 'online');
  });

  it('stops on SIGTERM and takes its node core with it', async () => {
    assert.ok(nodeUrl, 'a node core was installed');
    assert.equal(await refused(nodeUrl), false, 'the node core answers before the stop');
    const c = core!;
    c.child.kill('SIGTERM');
    const exit = await Promise.race([c.exited, sleep(10_000).then(() => null)]);
    assert.ok(exit, `the devcore did not exit within 10 s of SIGTERM:\n${c.log()}`);
    assert.equal(exit.code, 0, c.log());
    assert.equal(await refused(c.url), true, 'the devcore no longer answers');
    assert.equal(await refused(nodeUrl), true, 'the node core stopped with the devcore');
    // Its state was written before it went.
    assert.ok(fs.existsSync(path.join(c.dir, 'devcore-state.json')));
  });

  it('starts again on the same data folder with its state, and brings the node core back with fresh tokens', async () => {
    assert.ok(incidentId && nodeId, 'the walk got this far');
    // The shell makes fresh tokens for every start.
    restarted = await launch({ dir: core!.dir });
    const again = client(restarted);
    const q = `?project_id=${projectId}`;
    const { incident } = await expectJson(again('GET', `/api/incidents/${incidentId}${q}`));
    assert.equal(incident.status, 'recovered');
    const audit = await expectJson(again('GET', `/api/audit${q}&limit=1000`));
    assert.ok(
      (audit.entries as Json[]).some(
        (e) => e.incident_id === incidentId && e.kind === 'approval_decided',
      ),
    );
    assert.deepEqual(audit.chain, { intact: true, broken_at_seq: null });
    const old = await fetch(`${restarted.url}/api/projects`, {
      headers: { Authorization: `Bearer ${core!.api}` },
    });
    assert.equal(old.status, 401, 'the tokens of the last run are void');
    await old.arrayBuffer();

    const conn = await expectJson(again('GET', `/api/nodes/${nodeId}/connection`));
    assert.notEqual(conn.api_token, restarted.api);
    const health = await expectJson(
      fetch(`${conn.url}/api/health`, { headers: { Authorization: `Bearer ${conn.api_token}` } }),
    );
    assert.equal(typeof health.version, 'string');
    const own = await fetch(`${conn.url}/api/projects`, {
      headers: { Authorization: `Bearer ${conn.api_token}` },
    });
    assert.equal(own.status, 200, 'the node core takes the tokens its connection gives');
    await own.arrayBuffer();

    restarted.child.kill('SIGTERM');
    await restarted.exited;
    assert.equal(await refused(conn.url), true, 'the node core stopped with the devcore again');
  });
});

describe('the development launcher', () => {
  const LAUNCHER = fileURLToPath(
    new URL('../../../binaries/korun-server-x86_64-unknown-linux-gnu', import.meta.url),
  );

  it('starts the devcore with the demo, and empty with the first-run scenario', async (t) => {
    if (!fs.existsSync(LAUNCHER)) return t.skip('no development launcher in this checkout');
    for (const [scenario, expected] of [
      [undefined, ['Acme storefront']],
      ['first-run', []],
    ] as const) {
      let core: Core | undefined;
      try {
        core = await launch({
          env: scenario ? { DEVCORE_SCENARIO: scenario } : {},
          command: [LAUNCHER],
        });
        const { projects } = await expectJson(client(core)('GET', '/api/projects'));
        assert.deepEqual(
          (projects as Json[]).map((p) => p.name),
          expected,
          `scenario ${scenario ?? 'demo'}`,
        );
      } finally {
        await dispose(core);
      }
    }
  });
});
