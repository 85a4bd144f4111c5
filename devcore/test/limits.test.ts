/*
 * Input the core refuses rather than choke on: oversized bodies, lists and counts, oversized
 * live-stream frames. Every refusal names what was too big.
 */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import WebSocket from 'ws';
import { call, startCore, TOKEN, type Running } from './helpers.js';

/** Sends a body of `bytes` bytes, announced by length or chunked, and answers the status and body. */
function postRaw(
  base: string,
  p: string,
  bytes: number,
  chunked: boolean,
): Promise<{ status: number; body: any }> {
  const url = new URL(base + p);
  return new Promise((resolve, reject) => {
    const headers: Record<string, string | number> = {
      Authorization: `Bearer ${TOKEN}`,
      'Content-Type': 'application/json',
    };
    if (!chunked) headers['Content-Length'] = bytes;
    const req = http.request(
      {
        host: url.hostname,
        port: url.port,
        path: url.pathname + url.search,
        method: 'POST',
        headers,
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (c: string) => (text += c));
        res.on('end', () =>
          resolve({ status: res.statusCode ?? 0, body: text ? JSON.parse(text) : null }),
        );
      },
    );
    // The core may answer and close before the whole body is sent; that is the point.
    req.on('error', (err) => reject(err));
    const chunk = Buffer.alloc(64 * 1024, 'x');
    let sent = 0;
    const pump = () => {
      while (sent < bytes) {
        const n = Math.min(chunk.length, bytes - sent);
        sent += n;
        if (!req.write(chunk.subarray(0, n))) return void req.once('drain', pump);
      }
      req.end();
    };
    pump();
  });
}

describe('request limits', () => {
  let c: Running;
  before(async () => {
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' });
  });
  after(() => c.stop());

  it('refuses a body over the limit with 413, announced or not, and keeps serving', async () => {
    for (const chunked of [false, true]) {
      const r = await postRaw(c.base, '/api/projects', 8 * 1024 * 1024, chunked);
      assert.equal(r.status, 413, `chunked: ${chunked}`);
      assert.match(r.body.message, /too large/i);
    }
    const ok = await call(c.base, '/api/projects', {
      method: 'POST',
      body: { project: { id: 'fits', name: 'Fits' } },
    });
    assert.equal(ok.status, 201, ok.text);
  });

  it('refuses lists over their limit with 422 naming the field', async () => {
    const many = (n: number, f: (i: number) => string) => Array.from({ length: n }, (_, i) => f(i));
    const cases: [string, string, unknown, string][] = [
      [
        'POST',
        '/api/projects',
        { project: { id: 'big', name: 'Big', domains: many(1000, (i) => `d${i}.example`) } },
        'body.project.domains',
      ],
      [
        'POST',
        '/api/projects',
        { project: { id: 'big', name: 'Big', repos: many(1000, (i) => `acme/r${i}`) } },
        'body.project.repos',
      ],
      [
        'PUT',
        '/api/projects/fits',
        { project: { namespaces: many(1000, (i) => `ns${i}`) } },
        'body.project.namespaces',
      ],
    ];
    for (const [method, p, body, loc] of cases) {
      const r = await call(c.base, p, { method, body });
      assert.equal(r.status, 422, `${loc}: ${r.text}`);
      assert.deepEqual(
        r.body.detail.map((d: any) => d.loc.join('.')),
        [loc],
      );
      assert.match(
        r.body.message,
        new RegExp(`^${loc.replace(/^body\./, '').replace(/\./g, '\\.')}: .*at most`),
      );
    }
    assert.equal((await call(c.base, '/api/projects/big')).status, 404, 'nothing was created');
  });
});

describe('watch count limit', () => {
  let c: Running;
  before(async () => {
    // A project already at the limit, as an earlier run would have left it.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-limits-'));
    const watches = Array.from({ length: 100 }, (_, i) => ({
      watch_id: `w_${i}`,
      connector: 'github',
      target: `acme/r${i}`,
      interval: 60,
      status: 'healthy',
      last_poll: null,
      created_at: 1,
    }));
    fs.writeFileSync(
      path.join(dir, 'devcore-state.json'),
      JSON.stringify({
        projects: {
          list: [
            {
              id: 'acme',
              name: 'Acme',
              domains: [],
              repos: [],
              namespaces: [],
              watcher: { kind: 'local', node_id: null },
              created_at: 1,
              updated_at: 1,
            },
          ],
          active: 'acme',
        },
        connections: {
          acme: {
            github: {
              values: { token: 'ghp_' + 'A'.repeat(36) },
              identity: 'acme-ops',
              connected_at: 1,
            },
          },
        },
        watches: { acme: watches },
      }),
    );
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' }, dir);
  });
  after(async () => {
    await c.stop();
    fs.rmSync(c.dir, { recursive: true, force: true });
  });

  it('refuses one more watch with 422 naming the target, and accepts one after a watch stops', async () => {
    const add = () =>
      call(c.base, '/api/connectors/github/watch?project_id=acme', {
        method: 'POST',
        body: { target: 'acme/one-more' },
      });
    const over = await add();
    assert.equal(over.status, 422, over.text);
    assert.deepEqual(
      over.body.detail.map((d: any) => d.loc.join('.')),
      ['body.target'],
    );
    assert.match(over.body.message, /100 watches/);
    const stop = await call(c.base, '/api/connectors/github/watch?project_id=acme&watch_id=w_0', {
      method: 'DELETE',
    });
    assert.equal(stop.status, 200, stop.text);
    assert.equal((await add()).status, 200);
  });
});

describe('conversation count limit', () => {
  let c: Running;
  before(async () => {
    // A project at the limit of conversations, as an earlier run would have left it.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-limits-'));
    const sessions = Array.from({ length: 500 }, (_, i) => ({
      session_id: `chat-${i}`,
      title: `Question ${i}`,
      last_activity: '2026-01-01 00:00:00 UTC',
      origin: 'desktop',
      messages: [],
    }));
    fs.writeFileSync(
      path.join(dir, 'devcore-state.json'),
      JSON.stringify({
        projects: {
          list: [
            {
              id: 'acme',
              name: 'Acme',
              domains: [],
              repos: [],
              namespaces: [],
              watcher: { kind: 'local', node_id: null },
              created_at: 1,
              updated_at: 1,
            },
          ],
          active: 'acme',
        },
        'remote.chat': { acme: sessions },
      }),
    );
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' }, dir);
  });
  after(async () => {
    await c.stop();
    fs.rmSync(c.dir, { recursive: true, force: true });
  });

  it('refuses one more conversation with 422 and a message, drops none, and accepts one after a delete', async () => {
    const start = () =>
      call(c.base, '/api/chat/sessions?project_id=acme', {
        method: 'POST',
        body: { title: 'One more', origin: 'desktop' },
      });
    const over = await start();
    assert.equal(over.status, 422, over.text);
    assert.match(over.body.message, /already has 500 conversations.*delete one first/);
    const list = await call(c.base, '/api/chat/sessions?project_id=acme');
    assert.equal(list.body.sessions.length, 500);
    assert.ok(
      list.body.sessions.some((s: any) => s.session_id === 'chat-0'),
      'the oldest is kept',
    );

    const gone = await call(c.base, '/api/chat/sessions/chat-0?project_id=acme', {
      method: 'DELETE',
    });
    assert.equal(gone.status, 204, gone.text);
    const ok = await start();
    assert.equal(ok.status, 201, ok.text);
    assert.equal(ok.body.session.title, 'One more');
  });
});

describe('live stream frame limit', () => {
  let c: Running;
  before(async () => {
    c = await startCore({ DEVCORE_SCENARIO: 'first-run' });
  });
  after(() => c.stop());

  it('closes a socket that sends an oversized frame with 1009, and keeps others open', async () => {
    const open = async () => {
      const ws = new WebSocket(
        `${c.base.replace('http', 'ws')}/ws/events?token=${TOKEN}&project_id=default`,
      );
      await new Promise((res, rej) => {
        ws.once('open', res);
        ws.once('error', rej);
      });
      return ws;
    };
    const closed = (ws: WebSocket) =>
      Promise.race([
        new Promise<number>((res) => ws.once('close', (code) => res(code))),
        new Promise<string>((res) => setTimeout(() => res('still open after 5 s'), 5000)),
      ]);
    const big = await open();
    const small = await open();
    const bigClosed = closed(big);
    big.send(Buffer.alloc(1024 * 1024, 'x'));
    assert.equal(await bigClosed, 1009);
    small.send('{"hello":1}');
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(small.readyState, WebSocket.OPEN);
    small.close();
    big.terminate();
  });
});
