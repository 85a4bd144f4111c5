import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import type { Req } from '../src/router.js';
import { SLOW_STEP_MS, TOOL_LABELS } from '../src/chat/answer.js';
import { getProject } from '../src/projects.js';
import { injectFault } from '../src/sim/engine.js';
import { servicesOf } from '../src/sim/services.js';
import { EventStream, StreamGone } from '../src/stream.js';
import {
  eventually,
  parseFrames,
  readStream,
  start,
  wait,
  type Running,
} from './remote-harness.js';

const timeouts = () => process.getActiveResourcesInfo().filter((r) => r === 'Timeout').length;

describe('event stream', () => {
  it('stops writing and leaves no timer once the client aborts', async () => {
    const writes: string[] = [];
    const res = {
      writableEnded: false,
      writeHead() {},
      flushHeaders() {},
      write(s: string) {
        writes.push(s);
        return true;
      },
      end() {
        this.writableEnded = true;
      },
    };
    const ctl = new AbortController();
    const req = { headers: {}, res, signal: ctl.signal } as unknown as Req;
    const before = timeouts();
    const stream = new EventStream(req, 1);
    const loop = (async () => {
      for (let n = 0; ; n++) {
        stream.send({ n });
        await stream.pause(5_000);
      }
    })();
    await wait(20);
    assert.equal(timeouts(), before + 1, 'one pause is pending');
    ctl.abort();
    await assert.rejects(loop, StreamGone);
    const count = writes.length;
    stream.send({ late: true });
    await wait(30);
    assert.equal(writes.length, count, 'nothing written after the abort');
    assert.equal(timeouts(), before, 'the pending pause was cleared');
    assert.deepEqual(writes, ['data: {"n":0}\n\n']);
  });
});

describe('chat answer stream over HTTP', () => {
  let dc: Running;
  before(async () => {
    // No random faults: one would take the project's only service before a test injects its own.
    dc = await start({ DEVCORE_FAULTS: 'off' });
  });
  after(() => dc.stop());

  async function newSession(): Promise<string> {
    const res = await dc.call('POST', '/api/chat/sessions?project_id=acme', {
      title: 'Checks',
      origin: 'desktop',
    });
    assert.equal(res.status, 201);
    return ((await res.json()) as { session: { session_id: string } }).session.session_id;
  }

  it('frames every message as "data: " + JSON + blank line and ends with done citing real services', async () => {
    const id = await newSession();
    const entity = 'ping:shop.acme.test';
    const res = await dc.call('POST', `/api/chat/sessions/${id}/stream?project_id=acme`, {
      message: 'What is happening here?',
      sender: 'Operator',
      context: { entity },
    });
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
    const frames = parseFrames(await res.text());
    const tools = frames.filter((f) => f.type === 'tool').map((f) => f.name as string);
    assert.ok(tools.length >= 1);
    for (const t of tools) assert.ok(t in TOOL_LABELS, `${t} is a known tool`);
    const last = frames[frames.length - 1]!;
    assert.equal(last.type, 'done');
    assert.equal(frames.filter((f) => f.type === 'done').length, 1);

    const session = last.session as { messages: { role: string; text: string; meta?: any }[] };
    const answer = session.messages[session.messages.length - 1]!;
    assert.equal(answer.role, 'assistant');
    assert.deepEqual(answer.meta.tools_used, tools);
    assert.equal(answer.meta.grounded, true);
    const entities = new Set(servicesOf(dc.core.ctx, 'acme').map((s) => s.entity));
    const cited = answer.meta.citations as {
      ref: string;
      tool: string;
      args: { entity?: string };
    }[];
    assert.ok(cited.length > 0);
    for (const c of cited) {
      assert.ok(answer.text.includes(`[${c.ref}]`), `${c.ref} appears in the text`);
      if (c.args.entity)
        assert.ok(entities.has(c.args.entity), `${c.args.entity} is a watched service`);
    }
    assert.ok(cited.some((c) => c.tool === 'tovra_services' && c.args.entity === entity));

    // The stored conversation is the one the done event carried.
    const stored = (await (
      await dc.call('GET', `/api/chat/sessions/${id}?project_id=acme`)
    ).json()) as { session: unknown };
    assert.deepEqual(stored.session, last.session);
  });

  it('stops answering when the client goes away', async () => {
    dc.core.ctx.config.speed = 4;
    try {
      const id = await newSession();
      const ctl = new AbortController();
      const res = await dc.call(
        'POST',
        `/api/chat/sessions/${id}/stream?project_id=acme`,
        { message: 'How are my services doing right now?', sender: 'Operator', context: {} },
        { signal: ctl.signal },
      );
      const seen = await readStream(res, ctl, (m) => m.type === 'tool');
      assert.equal(seen.length, 1);
      // Longer than the whole answer would take at this speed.
      await wait(900);
      const s = (await (
        await dc.call('GET', `/api/chat/sessions/${id}?project_id=acme`)
      ).json()) as {
        session: { messages: { role: string }[] };
      };
      assert.deepEqual(
        s.session.messages.map((m) => m.role),
        ['user'],
        'the question is kept, no answer was written after the client left',
      );
    } finally {
      dc.core.ctx.config.speed = 50;
    }
  });

  it('a full report reads with every tool and cites each read in its text', async () => {
    // An open incident, so the incident read has something to cite.
    assert.ok(injectFault(dc.core.ctx, getProject(dc.core.ctx, 'acme')!, { lasts: null }));
    const id = await newSession();
    const res = await dc.call('POST', `/api/chat/sessions/${id}/stream?project_id=acme`, {
      message: 'Give me a full report',
      sender: 'Operator',
      context: {},
    });
    const frames = parseFrames(await res.text());
    const done = frames.find((f) => f.type === 'done')!;
    const session = done.session as { messages: { text: string; meta: any }[] };
    const answer = session.messages[session.messages.length - 1]!;
    const cited = answer.meta.citations as {
      ref: string;
      tool: string;
      args: Record<string, unknown>;
    }[];
    assert.deepEqual(new Set(cited.map((c) => c.tool)), new Set(Object.keys(TOOL_LABELS)));
    for (const c of cited)
      assert.ok(answer.text.includes(`[${c.ref}]`), `${c.ref} appears in the text`);
    const incident = cited.find((c) => c.tool === 'tovra_incident')!;
    assert.equal(typeof incident.args.incident_id, 'string');
    assert.equal(answer.meta.grounded, true);
    assert.ok(answer.meta.follow_ups.length > 0);
  });

  it('answers a general question ungrounded, without citations', async () => {
    const id = await newSession();
    const res = await dc.call('POST', `/api/chat/sessions/${id}/stream?project_id=acme`, {
      message: 'What is a good retry policy?',
      sender: 'Operator',
      context: {},
    });
    const frames = parseFrames(await res.text());
    assert.equal(
      frames.some((f) => f.type === 'tool'),
      false,
    );
    const session = frames.find((f) => f.type === 'done')!.session as { messages: { meta: any }[] };
    const meta = session.messages[session.messages.length - 1]!.meta;
    assert.equal(meta.grounded, false);
    assert.deepEqual(meta.citations, []);
    assert.notEqual(meta.error, true);
  });

  it('a slow answer lingers on its first read until it is stopped', async () => {
    const id = await newSession();
    const ctl = new AbortController();
    const res = await dc.call(
      'POST',
      `/api/chat/sessions/${id}/stream?project_id=acme`,
      { message: 'How are my services doing right now? #slow', sender: 'Operator', context: {} },
      { signal: ctl.signal },
    );
    // Well within one slow read, yet long enough for a whole answer at this speed.
    const stop = setTimeout(() => ctl.abort(), SLOW_STEP_MS / 4);
    const seen = await readStream(res, ctl);
    clearTimeout(stop);
    assert.deepEqual(
      seen.map((m) => `${m.type} ${m.name}`),
      ['tool tovra_services'],
    );
    await wait(200);
    const s = (await (await dc.call('GET', `/api/chat/sessions/${id}?project_id=acme`)).json()) as {
      session: { messages: { role: string }[] };
    };
    assert.deepEqual(
      s.session.messages.map((m) => m.role),
      ['user'],
      'the stopped answer wrote nothing',
    );
  });

  it('sends an error event instead of done when a read fails, and keeps the failure', async () => {
    const id = await newSession();
    const res = await dc.call('POST', `/api/chat/sessions/${id}/stream?project_id=acme`, {
      message: 'How are my services doing? #fail',
      sender: 'Operator',
      context: {},
    });
    const frames = parseFrames(await res.text());
    assert.equal(
      frames.some((f) => f.type === 'done'),
      false,
    );
    const err = frames.find((f) => f.type === 'error');
    assert.ok(err && typeof err.message === 'string' && err.message.length > 0);
    const s = (await (await dc.call('GET', `/api/chat/sessions/${id}?project_id=acme`)).json()) as {
      session: { messages: { role: string; meta?: { error?: boolean } }[] };
    };
    assert.equal(s.session.messages[1]?.meta?.error, true);
  });

  it('refuses a bad question with a JSON error body, not a stream', async () => {
    const id = await newSession();
    const cases: [unknown, number, string][] = [
      [{ message: '   ', sender: 'Operator' }, 422, 'message'],
      [{ sender: 'Operator' }, 422, 'message'],
      [{ message: 'hi', attachment: { filename: 'a.log' } }, 422, 'attachment'],
    ];
    for (const [body, status, field] of cases) {
      const res = await dc.call('POST', `/api/chat/sessions/${id}/stream?project_id=acme`, body);
      assert.equal(res.status, status);
      const b = (await res.json()) as { detail: { loc: string[] }[] };
      assert.ok(
        b.detail.some((d) => d.loc[1] === field),
        JSON.stringify(b),
      );
    }
    const missing = await dc.call('POST', '/api/chat/sessions/nope/stream?project_id=acme', {
      message: 'hi',
    });
    assert.equal(missing.status, 404);
  });

  it('keeps sessions per project: list newest first, rename, delete one and all', async () => {
    const a = await newSession();
    await wait(1100); // last_activity has whole seconds
    const b = await newSession();
    const list = async () =>
      (
        (await (await dc.call('GET', '/api/chat/sessions?project_id=acme')).json()) as {
          sessions: { session_id: string; title: string; last_activity: string }[];
        }
      ).sessions;
    const ids = (await list()).map((s) => s.session_id);
    assert.ok(ids.indexOf(b) < ids.indexOf(a));
    assert.match((await list())[0]!.last_activity, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);

    assert.equal(
      (await dc.call('PATCH', `/api/chat/sessions/${a}?project_id=acme`, { title: '  Renamed  ' }))
        .status,
      200,
    );
    assert.equal((await list()).find((s) => s.session_id === a)?.title, 'Renamed');
    assert.equal(
      (await dc.call('PATCH', `/api/chat/sessions/${a}?project_id=acme`, { title: 'x'.repeat(81) }))
        .status,
      422,
    );

    assert.equal((await dc.call('DELETE', `/api/chat/sessions/${a}?project_id=acme`)).status, 204);
    assert.equal(
      (await list()).some((s) => s.session_id === a),
      false,
    );
    const all = await dc.call('DELETE', '/api/chat/sessions?project_id=acme');
    assert.ok(((await all.json()) as { deleted: number }).deleted >= 1);
    assert.deepEqual(await list(), []);
  });
});

describe('SSH install stream over HTTP', () => {
  let dc: Running;
  before(async () => {
    dc = await start({ DEVCORE_SPEED: '4' });
  });
  after(() => dc.stop());

  // Cancelled before the node core starts, and while it is starting (the undo must stop it).
  const cancelPoints: [string, number][] = [
    ['Check the server', 0],
    ['Start the Tovra core', 250],
  ];
  for (const [step, delay] of cancelPoints) {
    it(`undoes an install cancelled at "${step}" + ${delay} ms: no node, no node core, no data`, async () => {
      const target = { host: 'srv.example.test', port: 22, username: 'ubuntu', use_agent: true };
      const key = (await (await dc.call('POST', '/api/nodes/ssh/probe', target)).json()) as {
        fingerprint: string;
      };
      const ctl = new AbortController();
      const res = await dc.call(
        'POST',
        '/api/nodes/ssh/install',
        {
          ...target,
          fingerprint: key.fingerprint,
          strategy: 'docker',
          project_id: 'acme',
          name: target.host,
        },
        { signal: ctl.signal },
      );
      const reached = new AbortController();
      const seen = await readStream(res, reached, (m) => m.step === step);
      await wait(delay);
      ctl.abort();
      assert.ok(seen.every((m) => m.done === undefined));
      await eventually(
        () => (process.getActiveResourcesInfo().includes('ProcessWrap') ? undefined : true),
        8000,
        'no child process',
      );
      await wait(300);
      const nodes = (await (await dc.call('GET', '/api/nodes?project_id=acme')).json()) as {
        nodes: unknown[];
      };
      assert.deepEqual(nodes.nodes, []);
      const nodeDirs = path.join(dc.dir, 'nodes');
      assert.deepEqual(fs.existsSync(nodeDirs) ? fs.readdirSync(nodeDirs) : [], []);
    });
  }
});
