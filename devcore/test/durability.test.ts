/*
 * What the core acknowledges lasts: through a kill, a write that the disk refuses, a damaged
 * state file and a second core started on the same folder.
 */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import {
  client,
  dispose,
  expectJson,
  freshDir,
  launch,
  launchExpectingExit,
  MAIN_JS,
  type Core,
  type Json,
} from './process-harness.js';

const STATE = 'devcore-state.json';

const project = (id: string, domains: string[] = []) => ({
  project: { id, name: `Project ${id}`, domains },
});

/** The project ids in the state file as it is on disk now. */
function idsOnDisk(dir: string): string[] {
  const state = JSON.parse(fs.readFileSync(path.join(dir, STATE), 'utf8')) as Json;
  return (state.projects?.list ?? []).map((p: Json) => p.id);
}

describe('acknowledged changes survive a kill', { timeout: 60_000 }, () => {
  const cores: Core[] = [];
  after(async () => {
    for (const c of cores) await dispose(c);
  });

  it('keeps every change answered before a kill -9 that comes at once', async () => {
    const first = await launch({ env: { DEVCORE_SCENARIO: 'first-run' } });
    cores.push(first);
    const call = client(first);
    const ids = ['alpha', 'bravo', 'charlie', 'delta', 'echo'];
    // Sent together, so several are in flight while earlier ones are being written.
    await Promise.all(ids.map((id) => expectJson(call('POST', '/api/projects', project(id)), 201)));
    await expectJson(call('POST', '/api/settings', { poll_interval: 45 }));
    first.child.kill('SIGKILL');
    await first.exited;

    const again = await launch({ dir: first.dir, env: { DEVCORE_SCENARIO: 'first-run' } });
    cores.push(again);
    const { projects } = await expectJson(client(again)('GET', '/api/projects'));
    assert.deepEqual((projects as Json[]).map((p) => p.id).sort(), ids);
    const settings = await expectJson(client(again)('GET', '/api/settings'));
    assert.equal(settings.poll_interval, 45);
  });
});

describe('a write the disk refuses', { timeout: 60_000 }, () => {
  let core: Core | undefined;
  after(() => dispose(core));

  it('fails the request, keeps the core up and the last good state, and recovers when room returns', async () => {
    // The file size limit makes every write past 64 blocks fail as a full disk would; the
    // signal it raises is ignored so the write itself reports the error.
    const limited = [
      '/bin/sh',
      '-c',
      'trap "" XFSZ; ulimit -f 64 && exec "$0" "$@"',
      process.execPath,
      MAIN_JS,
    ];
    core = await launch({ command: limited, env: { DEVCORE_SCENARIO: 'first-run' } });
    const call = client(core);
    const domains = Array.from(
      { length: 150 },
      (_, i) => `service-${i}.some-long-client-domain.example`,
    );

    const acked: string[] = [];
    let refused: { id: string; status: number; body: Json } | undefined;
    for (let i = 0; i < 40 && !refused; i++) {
      const id = `p${i}`;
      const res = await call('POST', '/api/projects', project(id, domains));
      const body = (await res.json()) as Json;
      if (res.status === 201) acked.push(id);
      else refused = { id, status: res.status, body };
    }
    assert.ok(refused, 'the state outgrew the file size limit');
    assert.ok(acked.length > 0, 'some projects fitted before the limit');
    assert.ok(refused.status >= 500 && refused.status < 600, `status ${refused.status}`);
    assert.match(refused.body.message, /could not save/i);

    const health = await fetch(`${core.url}/api/health`);
    assert.equal(health.status, 200, `the core is still up:\n${core.log()}`);
    await health.arrayBuffer();
    const { projects } = await expectJson(call('GET', '/api/projects'));
    assert.deepEqual(
      (projects as Json[]).map((p) => p.id),
      acked,
      'the refused project is not kept in memory either',
    );
    assert.deepEqual(idsOnDisk(core.dir), acked, 'the file holds the last good state');
    assert.deepEqual(
      fs.readdirSync(core.dir).filter((f) => f.endsWith('.tmp')),
      [],
      'no temporary file is left',
    );

    // Freeing room makes writes work again.
    await expectJson(call('DELETE', `/api/projects/${acked[0]}`));
    await expectJson(call('POST', '/api/projects', project('small')), 201);
    assert.deepEqual(idsOnDisk(core.dir), [...acked.slice(1), 'small']);
  });
});

describe('a damaged state file', { timeout: 60_000 }, () => {
  const dirs: string[] = [];
  after(() => {
    for (const d of dirs) fs.rmSync(d, { recursive: true, force: true });
  });

  it('is refused with a message naming it, and left as it was, when no good copy is beside it', async () => {
    const dir = freshDir();
    dirs.push(dir);
    const file = path.join(dir, STATE);
    const damaged = JSON.stringify({
      projects: { list: [{ id: 'kept', name: 'Kept' }], active: 'kept' },
    }).slice(0, 40);
    fs.writeFileSync(file, damaged);
    const { code, log } = await launchExpectingExit({ dir });
    assert.notEqual(code, 0);
    assert.ok(log.includes(file), `the message names the file:\n${log}`);
    assert.doesNotMatch(log, /\n\s+at /, 'a message, not a stack trace');
    assert.equal(fs.readFileSync(file, 'utf8'), damaged, 'the damaged file is untouched');
  });

  it('starts from the last good copy and keeps the damaged file beside it', async () => {
    const first = await launch({ env: { DEVCORE_SCENARIO: 'first-run' } });
    const dir = first.dir;
    dirs.push(dir);
    const call = client(first);
    await expectJson(call('POST', '/api/projects', project('one')), 201);
    await expectJson(call('POST', '/api/projects', project('two')), 201);
    await dispose(first, true);

    const file = path.join(dir, STATE);
    const whole = fs.readFileSync(file, 'utf8');
    const damaged = whole.slice(0, Math.floor(whole.length / 2));
    fs.writeFileSync(file, damaged);
    fs.writeFileSync(path.join(dir, `${STATE}.4242.tmp`), '{"half": ');

    const again = await launch({ dir, env: { DEVCORE_SCENARIO: 'first-run' } });
    try {
      const { projects } = await expectJson(client(again)('GET', '/api/projects'));
      const ids = (projects as Json[]).map((p) => p.id);
      assert.ok(ids.includes('one'), `the last good copy was loaded: ${ids}`);
      assert.ok(again.log().includes(file), `the log names the damaged file:\n${again.log()}`);
      const files = fs.readdirSync(dir);
      assert.ok(
        files.some(
          (f) =>
            fs.statSync(path.join(dir, f)).isFile() &&
            fs.readFileSync(path.join(dir, f), 'utf8') === damaged,
        ),
        `the damaged bytes are kept: ${files}`,
      );
      assert.deepEqual(
        files.filter((f) => f.endsWith('.tmp')),
        [],
        'leftover temporary files are cleaned at start',
      );
    } finally {
      await dispose(again, true);
    }
  });
});

describe('one core per data folder', { timeout: 60_000 }, () => {
  let core: Core | undefined;
  after(() => dispose(core));

  it('a second core on a folder in use exits with a message, and the first keeps working', async () => {
    core = await launch({ env: { DEVCORE_SCENARIO: 'first-run' } });
    const { code, log } = await launchExpectingExit({
      dir: core.dir,
      env: { DEVCORE_SCENARIO: 'first-run' },
    });
    assert.notEqual(code, 0);
    assert.ok(log.includes(core.dir), `the message names the folder:\n${log}`);
    assert.match(log, /in use|another/i);
    await expectJson(client(core)('POST', '/api/projects', project('still-mine')), 201);
  });
});
