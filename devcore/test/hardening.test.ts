/*
 * What a runaway or hostile client cannot do to the core: nest a body deep enough to stall the
 * parser, wipe a saved scope with an answer of the wrong type, grow a conversation or the number
 * of node cores without end, or leave its files readable by others; and what a refused or broken
 * request costs: one clear answer, one log line.
 */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { LIMITS } from '../src/limits.js';
import { CONVERSATIONS_DIR } from '../src/chat/sessions.js';
import { freePort } from '../src/remote/nodecore.js';
import { isRefusedPort } from '../src/remote/transport.js';
import { nestingBeyond } from '../src/server.js';
import { STATE_FILE } from '../src/store.js';
import { call, startCore, TOKEN, waitFor, type Running } from './helpers.js';
import { parseFrames, PROJECT } from './remote-harness.js';

const modeOf = (p: string) => fs.statSync(p).mode & 0o777;
const octal = (m: number) => m.toString(8);

/** A data folder holding `state` as its state file, as an earlier run would have left it. */
function plantedDir(state: Record<string, unknown>, mode = 0o644): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-hardening-'));
  const file = path.join(dir, STATE_FILE);
  fs.writeFileSync(
    file,
    JSON.stringify({ projects: { list: [PROJECT], active: PROJECT.id }, ...state }),
  );
  fs.chmodSync(file, mode);
  return dir;
}

const nested = (depth: number) => '['.repeat(depth) + ']'.repeat(depth);

describe('JSON nesting', () => {
  it('counts brackets outside strings only', () => {
    const cases: [string, number, boolean][] = [
      [nested(32), 32, false],
      [nested(33), 32, true],
      [`{"a":${nested(31)}}`, 32, false],
      [`{"a":${nested(32)}}`, 32, true],
      [`{"a":"${'['.repeat(10_000)}"}`, 32, false],
      [`{"a":"\\"${'{'.repeat(100)}"}`, 32, false],
      [`["\\\\", ${nested(31)}]`, 32, false],
      [`["\\\\", ${nested(32)}]`, 32, true],
      ['[]'.repeat(10_000), 32, false],
    ];
    for (const [text, max, beyond] of cases)
      assert.equal(nestingBeyond(text, max), beyond, text.slice(0, 60));
  });

  describe('over HTTP', () => {
    let c: Running;
    before(async () => {
      c = await startCore({ DEVCORE_SCENARIO: 'first-run' });
    });
    after(() => c.stop());

    it('refuses a body nested too deep with 400 before parsing it, and takes one at the limit', async () => {
      for (const depth of [LIMITS.jsonDepth + 1, 100_000]) {
        const body = `{"project":${nested(depth - 1)}}`;
        const res = await fetch(`${c.base}/api/projects`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
          body,
        });
        assert.equal(res.status, 400, `depth ${depth}`);
        const { message } = (await res.json()) as { message: string };
        assert.match(message, new RegExp(`nested too deeply.*${LIMITS.jsonDepth} levels`));
      }
      // At the limit the body is parsed and judged on its fields.
      const res = await fetch(`${c.base}/api/projects`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
        body: `{"project":${nested(LIMITS.jsonDepth - 1)}}`,
      });
      assert.equal(res.status, 422);
    });
  });
});

describe('scope answers of the wrong type', () => {
  let c: Running;
  before(async () => {
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' });
    const made = await call(c.base, '/api/projects', {
      method: 'POST',
      body: { project: { id: 'globex', name: 'Globex', domains: ['globex.example'] } },
    });
    assert.equal(made.status, 201, made.text);
  });
  after(() => c.stop());

  it('answers 422 naming the answer and keeps the saved scope', async () => {
    const good = await call(c.base, '/api/projects/globex/scope/answers', {
      method: 'POST',
      body: {
        answers: {
          criticality: { options: ['Internal or experimental'], text: '' },
          healthy: { options: [], text: 'p95 under 300 ms' },
        },
      },
    });
    assert.equal(good.status, 200, good.text);
    const saved = (await call(c.base, '/api/projects/globex/scope')).body.scope;
    assert.equal(saved.slo_notes, 'p95 under 300 ms');

    const cases: [unknown, string][] = [
      [{ criticality: 'garbage' }, 'body.answers.criticality'],
      [{ criticality: ['Internal or experimental'] }, 'body.answers.criticality'],
      [{ criticality: null }, 'body.answers.criticality'],
      [{ criticality: 7, healthy: { options: [], text: 'ok' } }, 'body.answers.criticality'],
      [
        { criticality: { options: 'Internal or experimental' } },
        'body.answers.criticality.options',
      ],
      [{ healthy: { options: [], text: 42 } }, 'body.answers.healthy.text'],
      ['garbage', 'body.answers'],
    ];
    for (const [answers, loc] of cases) {
      const r = await call(c.base, '/api/projects/globex/scope/answers', {
        method: 'POST',
        body: { answers },
      });
      assert.equal(r.status, 422, `${JSON.stringify(answers)}: ${r.text}`);
      assert.deepEqual(
        r.body.detail.map((d: any) => d.loc.join('.')),
        [loc],
        JSON.stringify(answers),
      );
      assert.deepEqual(
        (await call(c.base, '/api/projects/globex/scope')).body.scope,
        saved,
        `kept after ${JSON.stringify(answers)}`,
      );
    }
  });
});

describe('file modes', () => {
  it('writes owner-only files in owner-only folders, also over files an earlier version left open', async () => {
    const parent = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-modes-'));
    const fresh = path.join(parent, 'a', 'b');
    const old = plantedDir({}, 0o644);
    for (const dir of [fresh, old]) {
      const c = await startCore({ DEVCORE_SCENARIO: 'first-run' }, dir);
      try {
        // Two writes, so the last good copy exists.
        for (const id of ['one', 'two']) {
          const r = await call(c.base, '/api/projects', {
            method: 'POST',
            body: { project: { id, name: id } },
          });
          assert.equal(r.status, 201, r.text);
        }
      } finally {
        await c.stop();
      }
      assert.equal(octal(modeOf(dir)), '700', dir);
      for (const f of [STATE_FILE, `${STATE_FILE}.last-good`])
        assert.equal(octal(modeOf(path.join(dir, f))), '600', `${dir}: ${f}`);
    }
    assert.equal(octal(modeOf(path.join(parent, 'a'))), '700', 'a parent the core made');
  });

  it('keeps a damaged state file aside owner-only', async () => {
    const dir = plantedDir({});
    fs.copyFileSync(path.join(dir, STATE_FILE), path.join(dir, `${STATE_FILE}.last-good`));
    fs.writeFileSync(path.join(dir, STATE_FILE), '{"projects": ');
    fs.chmodSync(path.join(dir, STATE_FILE), 0o644);
    const c = await startCore({ DEVCORE_SCENARIO: 'first-run' }, dir);
    await c.stop();
    const aside = fs.readdirSync(dir).filter((f) => f.startsWith(`${STATE_FILE}.damaged-`));
    assert.equal(aside.length, 1);
    assert.equal(octal(modeOf(path.join(dir, aside[0]!))), '600');
    assert.equal(octal(modeOf(path.join(dir, `${STATE_FILE}.last-good`))), '600');
  });
});

describe('conversations', () => {
  const message = (i: number) => ({
    id: `m-${i}`,
    role: i % 2 ? 'assistant' : 'user',
    text: `message ${i}`,
    sender: i % 2 ? 'Tovra' : 'Operator',
    timestamp: '2026-01-01T00:00:00.000Z',
  });
  let c: Running;
  before(async () => {
    // An earlier version kept the messages in the state file; this conversation has room for one exchange.
    const sessions = [
      {
        session_id: 'chat-full',
        title: 'Full',
        last_activity: '2026-01-01 00:00:00 UTC',
        origin: 'desktop',
        messages: Array.from({ length: LIMITS.messagesPerConversation - 2 }, (_, i) => message(i)),
      },
    ];
    c = await startCore(
      { DEVCORE_SCENARIO: 'first-run', DEVCORE_SPEED: '50' },
      plantedDir({ 'remote.chat': { acme: sessions } }),
    );
  });
  after(() => c.stop());

  const ask = (text: string) =>
    fetch(`${c.base}/api/chat/sessions/chat-full/stream?project_id=acme`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ message: text }),
    });

  it('keeps messages out of the state file, in an owner-only file of their own', async () => {
    await c.core.ctx.store.commit();
    const stateText = fs.readFileSync(path.join(c.dir, STATE_FILE), 'utf8');
    assert.doesNotMatch(stateText, /message 0/, 'the moved messages left the state file');
    const file = path.join(c.dir, CONVERSATIONS_DIR, 'chat-full.jsonl');
    assert.equal(
      fs.readFileSync(file, 'utf8').trim().split('\n').length,
      LIMITS.messagesPerConversation - 2,
    );
    assert.equal(octal(modeOf(file)), '600');
    assert.equal(octal(modeOf(path.dirname(file))), '700');
  });

  it('answers while there is room, then refuses with 422 and keeps the conversation', async () => {
    const first = await ask('How are my services doing right now?');
    assert.equal(first.status, 200);
    const frames = parseFrames(await first.text()) as Record<string, any>[];
    const done = frames.find((f) => f.type === 'done');
    assert.ok(done, JSON.stringify(frames.slice(-2)));
    assert.equal(done.session.messages.length, LIMITS.messagesPerConversation);
    // The answer was appended: the state file still holds no message, the conversation file all of them.
    assert.doesNotMatch(
      fs.readFileSync(path.join(c.dir, STATE_FILE), 'utf8'),
      /How are my services/,
    );

    const refused = await ask('And now?');
    assert.equal(refused.status, 422);
    const body = (await refused.json()) as { message: string; detail: { loc: string[] }[] };
    assert.match(
      body.message,
      new RegExp(
        `at most|most it keeps is ${LIMITS.messagesPerConversation}; start a new conversation`,
      ),
    );
    assert.deepEqual(
      body.detail.map((d) => d.loc.join('.')),
      ['body.message'],
    );

    const stored = await call(c.base, '/api/chat/sessions/chat-full?project_id=acme');
    assert.equal(stored.body.session.messages.length, LIMITS.messagesPerConversation);
    assert.equal(stored.body.session.messages[0].text, 'message 0');
    assert.equal(stored.body.session.messages.at(-2).text, 'How are my services doing right now?');
  });

  it('keeps the messages through a restart and removes their file with the conversation', async () => {
    await c.stop();
    c = await startCore({ DEVCORE_SCENARIO: 'first-run', DEVCORE_SPEED: '50' }, c.dir);
    const stored = await call(c.base, '/api/chat/sessions/chat-full?project_id=acme');
    assert.equal(stored.body.session.messages.length, LIMITS.messagesPerConversation);
    assert.equal(
      (await call(c.base, '/api/chat/sessions/chat-full?project_id=acme', { method: 'DELETE' }))
        .status,
      204,
    );
    assert.equal(fs.existsSync(path.join(c.dir, CONVERSATIONS_DIR, 'chat-full.jsonl')), false);
  });
});

describe('watcher nodes', () => {
  const register = (c: Running, url: string) =>
    call(c.base, '/api/nodes/register', {
      method: 'POST',
      body: {
        project_id: 'acme',
        url,
        name: url,
        api_token: 'c'.repeat(64),
        review_token: 'd'.repeat(64),
      },
    });

  it('refuses a node past the limit with 422 before starting anything', async () => {
    // Nodes that run elsewhere: at start none of them makes a core of its own.
    const nodes = Array.from({ length: LIMITS.nodes }, (_, i) => ({
      id: `node-${i}`,
      project_id: 'acme',
      name: `n${i}`,
      kind: 'self_deployed',
      url: `https://n${i}.example.test`,
      last_seen: null,
      status: 'unknown',
      managed: false,
      created_at: 1,
      api_token: 'x',
      review_token: 'y',
    }));
    const c = await startCore(
      { DEVCORE_SCENARIO: 'first-run' },
      plantedDir({ 'remote.nodes': { nodes } }),
    );
    try {
      const port = await freePort();
      const r = await register(c, `http://127.0.0.1:${port}`);
      assert.equal(r.status, 422, r.text);
      assert.match(r.body.message, new RegExp(`already has ${LIMITS.nodes} watcher nodes`));
      assert.equal(fs.existsSync(path.join(c.dir, 'nodes')), false, 'no node folder was made');
      const listed = await call(c.base, '/api/nodes?project_id=acme');
      assert.equal(listed.body.nodes.length, LIMITS.nodes);
    } finally {
      await c.stop();
    }
  });

  it('stops the node core and removes its folder when the registration cannot be saved', async () => {
    const c = await startCore({ DEVCORE_SCENARIO: 'first-run' }, plantedDir({}));
    try {
      // The state file's temporary file cannot be made: the registration's write fails.
      const blocker = path.join(c.dir, `${STATE_FILE}.${process.pid}.tmp`);
      fs.mkdirSync(blocker);
      const port = await freePort();
      const r = await register(c, `http://127.0.0.1:${port}`);
      assert.equal(r.status, 500, r.text);
      assert.match(r.body.message, /Could not save the change/);
      fs.rmdirSync(blocker);
      const nodesDir = path.join(c.dir, 'nodes');
      assert.deepEqual(
        fs.existsSync(nodesDir) ? fs.readdirSync(nodesDir) : [],
        [],
        'no node folder is left',
      );
      await waitFor('the node core to be gone', async () =>
        fetch(`http://127.0.0.1:${port}/api/health`, { signal: AbortSignal.timeout(500) }).then(
          () => false,
          () => true,
        ),
      );
      assert.deepEqual((await call(c.base, '/api/nodes?project_id=acme')).body.nodes, []);

      // Its place is free again, and a registration that works runs its core in an owner-only folder.
      const ok = await register(c, `http://127.0.0.1:${await freePort()}`);
      assert.equal(ok.status, 201, ok.text);
      assert.equal(octal(modeOf(path.join(nodesDir, ok.body.id))), '700');
    } finally {
      await c.stop();
    }
  });

  it('refuses at once a port the HTTP client will not connect to, saying so', async () => {
    // The ports refused here are exactly ones the client refuses.
    for (const port of [1, 25, 6000, 6665, 10080]) {
      assert.equal(isRefusedPort(port), true, String(port));
      await assert.rejects(
        fetch(`http://127.0.0.1:${port}/`),
        (err: Error & { cause?: Error }) => err.cause?.message === 'bad port',
      );
    }
    for (const port of [80, 443, 5999, 8000, 8765])
      assert.equal(isRefusedPort(port), false, String(port));

    const c = await startCore({ DEVCORE_SCENARIO: 'first-run' }, plantedDir({}));
    try {
      const t0 = Date.now();
      const r = await register(c, 'http://127.0.0.1:6000');
      assert.equal(r.status, 422, r.text);
      assert.match(r.body.message, /^url: Port 6000 is one that web clients refuse to connect to/);
      assert.ok(Date.now() - t0 < 10_000, 'answered without waiting for a health check');
      assert.equal(fs.existsSync(path.join(c.dir, 'nodes')), false);
    } finally {
      await c.stop();
    }
  });
});

describe('a request body the client abandons', () => {
  let c: Running;
  before(async () => {
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' });
  });
  after(() => c.stop());

  it('costs one log line, not a stack trace, and the core keeps serving', async () => {
    const lines: string[] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => {
      lines.push(args.map((a) => (a instanceof Error ? a.stack : String(a))).join(' '));
    };
    try {
      const url = new URL(`${c.base}/api/projects`);
      const req = http.request({
        host: url.hostname,
        port: url.port,
        path: url.pathname,
        method: 'POST',
        headers: {
          Authorization: `Bearer ${TOKEN}`,
          'Content-Type': 'application/json',
          'Content-Length': 1000,
        },
      });
      req.on('error', () => undefined);
      req.write('{"project": {');
      await new Promise((r) => setTimeout(r, 200));
      req.destroy();
      await waitFor('the log line', async () => lines.length > 0, 5000);
      await new Promise((r) => setTimeout(r, 200));
    } finally {
      console.error = original;
    }
    const text = lines.join('\n');
    assert.equal(text.split('\n').length, 1, text);
    assert.match(
      text,
      /POST \/api\/projects: the client went away before its request body arrived/,
    );
    assert.equal((await call(c.base, '/api/projects')).status, 200);
  });
});
