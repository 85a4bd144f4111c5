import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Project } from '../../core/types';
import { CLIENTS_POLL_MS, ClientsPoller, Limiter, type ClientState, type Gate } from './poller';
import { deferred } from '../../testing/deferred';

const project = (id: string): Project => ({
  id,
  name: id.toUpperCase(),
  domains: [],
  repos: [],
  namespaces: [],
  watcher: { kind: 'local', node_id: null },
});

/** A fake core: every request waits until the test answers it. */
function fakeCore() {
  const open: Array<{ id: string; settle(fail?: string): void }> = [];
  const sent: string[] = [];
  const fetchOne = (p: Project, gate: Gate) =>
    Promise.all(
      ['incidents', 'services'].map((what) =>
        gate(
          () =>
            new Promise<string>((resolve, reject) => {
              sent.push(`${p.id}:${what}`);
              open.push({
                id: p.id,
                settle: (fail) => (fail ? reject(new Error(fail)) : resolve(`${p.id} ok`)),
              });
            }),
        ),
      ),
    ).then((parts) => parts[0]!);
  /** Answers every request now open, waiting for the follow-ups the answers start. */
  const answerAll = async (fail?: (id: string) => string | undefined) => {
    for (const r of open.splice(0)) r.settle(fail?.(r.id));
    await vi.advanceTimersByTimeAsync(0);
  };
  return { open, sent, fetchOne, answerAll };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ClientsPoller', () => {
  it('keeps at most 4 requests in flight across 50 projects, and polls each one', async () => {
    const core = fakeCore();
    let states: ReadonlyMap<string, ClientState<string>> = new Map();
    const poller = new ClientsPoller({ fetchOne: core.fetchOne, onChange: (s) => (states = s) });
    poller.setProjects(Array.from({ length: 50 }, (_, i) => project(`p${i}`)));
    await vi.advanceTimersByTimeAsync(0);
    for (let round = 0; round < 40 && core.open.length > 0; round++) {
      expect(core.open.length).toBeLessThanOrEqual(4);
      expect(poller.limiter.inFlight).toBeLessThanOrEqual(4);
      // Answer one at a time so that freed slots are taken up by waiting projects.
      core.open.shift()!.settle();
      await vi.advanceTimersByTimeAsync(0);
      if (core.open.length === 0) break;
    }
    while (core.open.length > 0) await core.answerAll();
    expect(poller.limiter.peak).toBe(4);
    expect(core.sent).toHaveLength(100);
    expect([...states.values()].every((s) => s.summary?.endsWith(' ok') && !s.loading)).toBe(true);
    poller.stop();
  });

  it('asks a project again only 15 s after its last answer', async () => {
    const core = fakeCore();
    const poller = new ClientsPoller({ fetchOne: core.fetchOne, onChange: () => undefined });
    poller.setProjects([project('a')]);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.sent).toEqual(['a:incidents', 'a:services']);
    // A slow core: nothing new is sent while it has not answered, however long it takes.
    await vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS * 3);
    expect(core.sent).toHaveLength(2);
    await core.answerAll();
    await vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS - 1);
    expect(core.sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.sent).toHaveLength(4);
    poller.stop();
  });

  it('marks a failing project with its error, keeps its last summary, and recovers', async () => {
    const core = fakeCore();
    let states: ReadonlyMap<string, ClientState<string>> = new Map();
    const poller = new ClientsPoller({ fetchOne: core.fetchOne, onChange: (s) => (states = s) });
    poller.setProjects([project('a'), project('b')]);
    await vi.advanceTimersByTimeAsync(0);
    await core.answerAll();
    await vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS);
    await core.answerAll((id) => (id === 'b' ? 'The Tovra core is not reachable.' : undefined));
    expect(states.get('a')?.summary).toBe('a ok');
    expect(states.get('a')?.error).toBeUndefined();
    expect(states.get('b')).toMatchObject({
      summary: 'b ok',
      error: 'The Tovra core is not reachable.',
      loading: false,
    });
    await vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS);
    await core.answerAll();
    expect(states.get('b')?.error).toBeUndefined();
    poller.stop();
  });

  it('stops polling a removed project and drops its late answer', async () => {
    const core = fakeCore();
    let states: ReadonlyMap<string, ClientState<string>> = new Map();
    const poller = new ClientsPoller({ fetchOne: core.fetchOne, onChange: (s) => (states = s) });
    poller.setProjects([project('a'), project('b')]);
    await vi.advanceTimersByTimeAsync(0);
    poller.setProjects([project('a')]);
    await core.answerAll();
    expect([...states.keys()]).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS);
    expect(core.sent.filter((s) => s.startsWith('b:'))).toHaveLength(2);
    poller.stop();
    await vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS * 2);
    expect(core.open.map((r) => r.id)).toEqual(['a', 'a']);
  });
});

describe('Limiter', () => {
  it('drops a waiting task when its signal aborts, without losing the slot', async () => {
    const limiter = new Limiter(1);
    const held = deferred();
    const first = limiter.run(() => held.promise);
    const abort = new AbortController();
    const dropped = limiter.run(async () => 'never', abort.signal);
    abort.abort(new Error('gone'));
    await expect(dropped).rejects.toThrow('gone');
    held.resolve();
    await first;
    await expect(limiter.run(async () => 'next')).resolves.toBe('next');
    expect(limiter.inFlight).toBe(0);
  });
});
