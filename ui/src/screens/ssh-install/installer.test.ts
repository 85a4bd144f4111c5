import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  Installer,
  mergeStep,
  type DoctorBody,
  type InstallBody,
  type InstallerApi,
  type InstallerState,
} from './installer';
import { localInstallerApi } from './api';
import type { DoctorRead, InstallEvent, Inspection } from './schema';
import type { SshForm } from './target';

const KEY = { key_type: 'ssh-ed25519', fingerprint: 'SHA256:abc' };
const INSPECTION: Inspection = {
  facts: { os: 'Ubuntu', arch: 'x86_64', mem_mb: 4096, disk_mb: 9000, docker: 'Docker 27' },
  plan: { strategy: 'docker', options: ['docker', 'native'], warnings: [] },
};
const step = (name: string, status: string, detail = ''): InstallEvent => ({
  done: false,
  step: name,
  status,
  detail,
});
const failed = (extra: Partial<Extract<InstallEvent, { done: true }>> = {}): InstallEvent => ({
  done: true,
  error: 'docker run exited with status 126.',
  failed_step: 'Start',
  output: 'permission denied',
  warnings: [],
  ...extra,
});
const READY: DoctorRead = {
  state: 'ready',
  cause: 'No Docker rights',
  quotes: ['permission denied'],
  remedy: { kind: 'switch_strategy', strategy: 'native' },
};

/**
 * A scripted local core: each install plays the next script of events, then ends the stream
 * (or, for `'hang'`, waits until it is aborted); every request body is kept.
 */
function fakeCore(opts: {
  installs?: Array<InstallEvent[] | 'hang' | Error>;
  doctor?: () => Promise<DoctorRead>;
  hostKey?: () => Promise<typeof KEY>;
}) {
  const probes: object[] = [];
  const installs: InstallBody[] = [];
  const doctors: DoctorBody[] = [];
  const scripts = [...(opts.installs ?? [])];
  const api: InstallerApi = {
    hostKey: async (t) => {
      probes.push(t);
      return opts.hostKey ? opts.hostKey() : KEY;
    },
    inspect: async (b) => {
      probes.push(b);
      return INSPECTION;
    },
    install: async (body, onEvent, signal) => {
      installs.push(body);
      const script = scripts.shift() ?? [];
      if (script instanceof Error) throw script;
      if (script === 'hang') {
        onEvent(step('Sign in', 'running'));
        await new Promise((_, reject) =>
          signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
        );
        return;
      }
      for (const e of script) onEvent(e);
    },
    doctor: async (b) => {
      doctors.push(b);
      return opts.doctor ? opts.doctor() : READY;
    },
  };
  return { api, probes, installs, doctors };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** An installer with a confirmed, inspected server and a typed password. */
async function inspected(
  core: ReturnType<typeof fakeCore>,
  onNode = vi.fn(),
  form: Partial<SshForm> = { password: 'pw' },
) {
  const inst = new Installer(core.api, 'acme', onNode);
  inst.edit({ host: 'srv.test', username: 'ubuntu', ...form });
  await inst.check();
  inst.confirm(true);
  await inst.inspect();
  return inst;
}

describe('step list', () => {
  it('replaces a step by name in place and appends new ones in arrival order', () => {
    let steps = mergeStep([], { step: 'A', status: 'running', detail: '1' });
    steps = mergeStep(steps, { step: 'B', status: 'running', detail: '' });
    steps = mergeStep(steps, { step: 'A', status: 'done', detail: '2' });
    expect(steps).toEqual([
      { step: 'A', status: 'done', detail: '2' },
      { step: 'B', status: 'running', detail: '' },
    ]);
  });
});

describe('installer', () => {
  it('reads the host key first, then inspects with the confirmed fingerprint and preselects the plan', async () => {
    const core = fakeCore({});
    const inst = await inspected(core);
    expect(core.probes[0]).not.toHaveProperty('fingerprint');
    expect(core.probes[1]).toMatchObject({ fingerprint: KEY.fingerprint, password: 'pw' });
    expect(inst.snapshot()).toMatchObject({
      hostKey: KEY,
      inspection: INSPECTION,
      strategy: 'docker',
      busy: false,
    });
  });

  it('does not inspect until the key is confirmed', async () => {
    const core = fakeCore({});
    const inst = new Installer(core.api, 'acme', vi.fn());
    inst.edit({ host: 'srv.test', username: 'ubuntu', password: 'pw' });
    await inst.check();
    await inst.inspect();
    expect(core.probes).toHaveLength(1);
  });

  it('"Check server" starts over from any state, and a failed probe leaves the emptied state', async () => {
    let fail = false;
    const core = fakeCore({
      installs: [[step('Start', 'failed'), failed()]],
      hostKey: async () => {
        if (fail) throw new Error('Could not connect to srv.test:22: the connection timed out.');
        return KEY;
      },
    });
    const inst = await inspected(core);
    await inst.install();
    await flush();
    inst.edit({ password: 'again' });
    fail = true;
    await inst.check();
    expect(inst.snapshot()).toMatchObject({
      hostKey: undefined,
      confirmed: false,
      inspection: undefined,
      strategy: undefined,
      steps: [],
      failure: undefined,
      reading: { kind: 'none' },
      error: 'Could not connect to srv.test:22: the connection timed out.',
      busy: false,
    });
  });

  it('a failure with its step is read by the doctor with the strategy used, and the secrets are emptied', async () => {
    const core = fakeCore({
      installs: [
        [
          step('Sign in', 'running'),
          step('Sign in', 'done'),
          step('Start', 'failed', 'refused'),
          failed(),
        ],
      ],
    });
    const inst = await inspected(core, vi.fn(), {
      method: 'key',
      privateKey: 'KEY',
      passphrase: 'pp',
    });
    await inst.install();
    await flush();
    const s = inst.snapshot();
    expect(s.steps.map((l) => [l.step, l.status])).toEqual([
      ['Sign in', 'done'],
      ['Start', 'failed'],
    ]);
    expect(s.failure).toEqual({
      message: 'docker run exited with status 126.',
      step: 'Start',
      output: 'permission denied',
    });
    expect(core.doctors).toEqual([
      {
        facts: INSPECTION.facts,
        strategy: 'docker',
        options: ['docker', 'native'],
        step: 'Start',
        output: 'permission denied',
      },
    ]);
    expect(s.reading).toEqual({ kind: 'read', read: READY });
    expect(s.form).toMatchObject({ password: '', passphrase: '', privateKey: 'KEY' });
    expect(s.busy).toBe(false);
  });

  it('a failure without failed_step has no step and asks the doctor about an empty one', async () => {
    const core = fakeCore({ installs: [[failed({ failed_step: undefined, output: undefined })]] });
    const inst = await inspected(core);
    await inst.install();
    await flush();
    expect(inst.snapshot().failure).toEqual({ message: 'docker run exited with status 126.' });
    expect(core.doctors[0]).toMatchObject({ step: '', output: '' });
  });

  it.each<[string, () => Promise<DoctorRead>, unknown]>([
    ['ready', async () => READY, { kind: 'read', read: READY }],
    [
      'abstained',
      async () => ({ state: 'abstained', reason: 'Nothing to go on' }),
      { kind: 'read', read: { state: 'abstained', reason: 'Nothing to go on' } },
    ],
    [
      'a failed doctor request',
      async () => {
        throw new Error('HTTP 502');
      },
      { kind: 'failed', message: 'HTTP 502' },
    ],
  ])('doctor read: %s', async (_what, doctor, reading) => {
    const core = fakeCore({ installs: [[failed()]], doctor });
    const inst = await inspected(core);
    await inst.install();
    await flush();
    expect(inst.snapshot().reading).toEqual(reading);
  });

  it('shows "reading" until the doctor answers', async () => {
    let answer: (r: DoctorRead) => void = () => undefined;
    const core = fakeCore({
      installs: [[failed()]],
      doctor: () => new Promise((r) => (answer = r)),
    });
    const inst = await inspected(core);
    await inst.install();
    expect(inst.snapshot().reading).toEqual({ kind: 'pending' });
    answer(READY);
    await flush();
    expect(inst.snapshot().reading.kind).toBe('read');
  });

  it('retries with a remedy strategy: the form as it is now, a fresh step list, the read for that strategy', async () => {
    const core = fakeCore({
      installs: [
        [step('Start', 'failed'), failed()],
        [step('Install the service', 'running'), failed({ failed_step: 'Install the service' })],
      ],
    });
    const inst = await inspected(core);
    await inst.install();
    await flush();
    await inst.install('native');
    await flush();
    expect(core.installs[1]).toMatchObject({
      strategy: 'native',
      password: '',
      fingerprint: KEY.fingerprint,
      project_id: 'acme',
      name: 'srv.test',
    });
    expect(inst.snapshot().strategy).toBe('native');
    expect(inst.snapshot().steps.map((l) => l.step)).toEqual(['Install the service']);
    expect(core.doctors[1]).toMatchObject({ strategy: 'native', step: 'Install the service' });
  });

  it('hands the new node on and keeps the warnings', async () => {
    const onNode = vi.fn();
    const core = fakeCore({
      installs: [
        [
          step('Register', 'done'),
          { done: true, node: { id: 'node-1' }, warnings: ['Low memory'] },
        ],
      ],
    });
    const inst = await inspected(core, onNode);
    await inst.install();
    expect(onNode).toHaveBeenCalledWith('node-1');
    expect(inst.snapshot()).toMatchObject({
      warnings: ['Low memory'],
      node: 'node-1',
      failure: undefined,
    });
    expect(inst.snapshot().form.password).toBe('');
    expect(core.doctors).toEqual([]);
  });

  it('a cancelled install empties the secrets and says it was undone; a refused one shows its message', async () => {
    const core = fakeCore({ installs: ['hang', new Error('HTTP 409')] });
    const inst = await inspected(core);
    inst.edit({ passphrase: 'kept only for a key' });
    const run = inst.install();
    await flush();
    expect(inst.snapshot()).toMatchObject({ installing: true, busy: true, cancelled: false });
    inst.cancel();
    await run;
    expect(inst.snapshot()).toMatchObject({
      installing: false,
      busy: false,
      error: undefined,
      cancelled: true,
      steps: [{ step: 'Sign in', status: 'cancelled' }],
    });
    expect(inst.snapshot().form).toMatchObject({ password: '', passphrase: '' });

    inst.edit({ password: 'pw' });
    await inst.install();
    expect(inst.snapshot()).toMatchObject({ error: 'HTTP 409', cancelled: false });
  });

  it('an install that ended before the cancel is not reported as undone', async () => {
    const core = fakeCore({ installs: [[{ done: true, node: { id: 'node-1' }, warnings: [] }]] });
    const inst = await inspected(core);
    await inst.install();
    inst.cancel();
    expect(inst.snapshot()).toMatchObject({ node: 'node-1', cancelled: false });
  });

  it('closing aborts a running install', async () => {
    const core = fakeCore({ installs: ['hang'] });
    const inst = await inspected(core);
    const run = inst.install();
    await flush();
    inst.close();
    await run;
    expect(inst.snapshot()).toMatchObject({ busy: false, error: undefined });
  });

  it('a stream that ends without a final event only ends busy', async () => {
    const core = fakeCore({ installs: [[step('Sign in', 'running')]] });
    const inst = await inspected(core);
    await inst.install();
    expect(inst.snapshot()).toMatchObject({
      busy: false,
      steps: [{ step: 'Sign in', status: 'running', detail: '' }],
      failure: undefined,
      error: undefined,
    });
    expect(inst.snapshot().form.password).toBe('pw');
  });

  it('drops a late read of an install that "Check server" has replaced', async () => {
    let answer: (r: DoctorRead) => void = () => undefined;
    const core = fakeCore({
      installs: [[failed()]],
      doctor: () => new Promise((r) => (answer = r)),
    });
    const inst = await inspected(core);
    await inst.install();
    inst.edit({ password: 'again' });
    await inst.check();
    answer(READY);
    await flush();
    expect(inst.snapshot().reading).toEqual({ kind: 'none' });
  });

  it('one action at a time', async () => {
    const core = fakeCore({ installs: ['hang'] });
    const inst = await inspected(core);
    const run = inst.install();
    await inst.install('native');
    await inst.check();
    expect(core.installs).toHaveLength(1);
    expect(core.probes).toHaveLength(2);
    inst.cancel();
    await run;
  });
});

/**
 * The local core behind `fetch`, answering each SSH request with `answers[path]`: JSON, or for
 * the install the stream's messages.
 */
function coreAnswering(answers: Record<string, unknown>) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = new URL(url, 'http://local.invalid').pathname;
      let answer = answers[path];
      if (path === '/api/nodes/ssh/probe' && typeof init.body === 'string') {
        // One path for both: the inspection is the probe that names the confirmed key.
        const inspecting = 'fingerprint' in (JSON.parse(init.body) as object);
        answer = (answer as Record<string, unknown>)[inspecting ? 'inspect' : 'key'];
      }
      if (path === '/api/nodes/ssh/install') {
        const events = (answer as unknown[]).map((e) => `data: ${JSON.stringify(e)}\n\n`);
        return new Response(events.join(''), { headers: { 'Content-Type': 'text/event-stream' } });
      }
      return new Response(JSON.stringify(answer), { status: 200 });
    }),
  );
}

describe('the confirmed key belongs to one server', () => {
  it.each<[string, Record<string, string>]>([
    ['host', { host: 'srv2.test' }],
    ['port', { port: '2222' }],
    ['jump host', { jump: 'ops@bastion.test' }],
    ['sign-in method', { method: 'agent' }],
  ])(
    'changing the %s after confirming drops the key, the confirmation and the inspection',
    async (_what, patch) => {
      const core = fakeCore({});
      const inst = await inspected(core);
      inst.edit(patch);
      expect(inst.snapshot()).toMatchObject({
        hostKey: undefined,
        confirmed: false,
        inspection: undefined,
        strategy: undefined,
      });
      // Nothing can sign in with the old key: both need a new "Check server" first.
      await inst.inspect();
      await inst.install('docker');
      expect(core.probes).toHaveLength(2);
      expect(core.installs).toEqual([]);
    },
  );

  it.each<[string, Record<string, string>]>([
    ['username', { username: 'admin' }],
    ['password', { password: 'other' }],
    ['spacing of the host', { host: ' srv.test ' }],
    ['an empty port, which is 22 anyway', { port: '' }],
  ])('changing the %s keeps the key: the server is the same', async (_what, patch) => {
    const inst = await inspected(fakeCore({}));
    inst.edit(patch);
    expect(inst.snapshot()).toMatchObject({
      hostKey: KEY,
      confirmed: true,
      inspection: INSPECTION,
    });
  });

  it("drops the old server's key when it arrives after the host changed", async () => {
    let answer: (k: typeof KEY) => void = () => undefined;
    const core = fakeCore({ hostKey: () => new Promise((r) => (answer = r)) });
    const inst = new Installer(core.api, 'acme', vi.fn());
    inst.edit({ host: 'srv1.test', username: 'ubuntu', password: 'pw' });
    const check = inst.check();
    inst.edit({ host: 'srv2.test' });
    expect(inst.snapshot().busy).toBe(false);
    answer(KEY);
    await check;
    expect(inst.snapshot()).toMatchObject({ hostKey: undefined, busy: false });
  });

  it('the server cannot change while an install runs', async () => {
    const core = fakeCore({ installs: ['hang'] });
    const inst = await inspected(core);
    const run = inst.install();
    await flush();
    inst.edit({ host: 'srv2.test' });
    expect(inst.snapshot()).toMatchObject({ hostKey: KEY, installing: true });
    expect(inst.snapshot().form.host).toBe('srv.test');
    inst.cancel();
    await run;
  });
});

describe('answers the installer cannot read', () => {
  afterEach(() => vi.unstubAllGlobals());
  const good = {
    '/api/nodes/ssh/probe': { key: KEY, inspect: INSPECTION },
    '/api/nodes/ssh/install': [step('Sign in', 'done'), failed()],
    '/api/nodes/ssh/doctor': READY,
  };

  it('the real client reads well-formed answers through to the doctor', async () => {
    coreAnswering(good);
    const inst = new Installer(localInstallerApi, 'acme', vi.fn());
    inst.edit({ host: 'srv.test', username: 'ubuntu', password: 'pw' });
    await inst.check();
    inst.confirm(true);
    await inst.inspect();
    await inst.install();
    await flush();
    const s = inst.snapshot();
    expect(s.steps.map((l) => l.step)).toEqual(['Sign in']);
    expect(s.reading).toEqual({ kind: 'read', read: READY });
  });

  it.each<[string, Record<string, unknown>, (s: InstallerState) => unknown, RegExp]>([
    [
      'a host key without its fingerprint',
      { '/api/nodes/ssh/probe': { key: { key_type: 'ssh-ed25519' }, inspect: INSPECTION } },
      (s) => s.error,
      /^Unexpected answer from the core: fingerprint /,
    ],
    [
      'facts with the memory in words',
      {
        '/api/nodes/ssh/probe': {
          key: KEY,
          inspect: { ...INSPECTION, facts: { ...INSPECTION.facts, mem_mb: 'lots' } },
        },
      },
      (s) => s.error,
      /^Unexpected answer from the core: facts\.mem_mb /,
    ],
    [
      'a step without its name',
      { '/api/nodes/ssh/install': [{ done: false, status: 'running' }] },
      (s) => s.error,
      /^Unexpected answer from the core: /,
    ],
    [
      'a read of an unknown kind',
      { '/api/nodes/ssh/doctor': { state: 'guessing', cause: 'Maybe Docker' } },
      (s) => (s.reading.kind === 'failed' ? s.reading.message : s.reading.kind),
      /^Unexpected answer from the core: state /,
    ],
  ])('%s is named as such, and nothing of it is shown', async (_what, answers, shown, text) => {
    coreAnswering({ ...good, ...answers });
    const inst = new Installer(localInstallerApi, 'acme', vi.fn());
    inst.edit({ host: 'srv.test', username: 'ubuntu', password: 'pw' });
    await inst.check();
    inst.confirm(true);
    await inst.inspect();
    await inst.install();
    await flush();
    const s = inst.snapshot();
    expect(shown(s)).toMatch(text);
    expect(s.busy).toBe(false);
  });
});
