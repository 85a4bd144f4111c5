import { act, renderHook } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import * as v from 'valibot';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from './errors';
import { usePoll } from './poll';
import { PollEngine, type PollState } from './pollEngine';
import { coreRequest } from './request';
import { ScopeContext } from './scopeContext';
import type { ProjectScope } from './types';

vi.mock('./request', () => ({ coreRequest: vi.fn() }));
const request = vi.mocked(coreRequest);

interface Pending {
  path: string;
  resolve(v: unknown): void;
  reject(e: unknown): void;
}
let pending: Pending[] = [];
const FromAnswer = v.object({ from: v.string() });

const scopeA: ProjectScope = { core: { url: 'http://a', token: 't' }, projectParam: 'alpha' };
const scopeB: ProjectScope = { core: { url: 'http://b', token: 't' }, projectParam: 'beta' };

beforeEach(() => {
  vi.useFakeTimers();
  pending = [];
  request.mockReset();
  request.mockImplementation(
    (path: string) =>
      new Promise((resolve, reject) => pending.push({ path, resolve, reject })) as never,
  );
});

afterEach(() => {
  vi.useRealTimers();
});

function engine() {
  const states: PollState<unknown>[] = [];
  const e = new PollEngine<unknown>(v.unknown(), (s) => states.push(s));
  return { e, states, last: () => states[states.length - 1]! };
}

describe('PollEngine', () => {
  it('requests the scoped path on the scope core at once and then at a fixed rate', async () => {
    const { e, last } = engine();
    e.start('/api/incidents', scopeA, 1000);
    expect(request).toHaveBeenCalledWith('/api/incidents?project_id=alpha', expect.anything(), {
      core: scopeA.core,
    });
    expect(last()).toEqual({ data: undefined, error: undefined, loading: true });
    pending[0]!.resolve({ n: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ data: { n: 1 }, error: undefined, loading: false });
    await vi.advanceTimersByTimeAsync(1000);
    expect(pending).toHaveLength(2);
    e.stop();
  });

  it.each([
    ['project', '/api/x?project_id=alpha', { core: scopeA.core }],
    ['core', '/api/x', { core: scopeA.core }],
    ['local', '/api/x', undefined],
  ] as const)('sends a %s source to its own core and parameter', (target, path, options) => {
    const { e } = engine();
    e.start('/api/x', scopeA, 0, target);
    expect(request).toHaveBeenCalledTimes(1);
    const [sentPath, , sentOptions] = request.mock.calls[0]!;
    expect(sentPath).toBe(path);
    expect(sentOptions).toEqual(options);
    e.stop();
  });

  it('never overlaps requests: ticks while one runs are dropped, a reload runs right after', async () => {
    const { e, last } = engine();
    e.start('/api/x', scopeA, 1000);
    await vi.advanceTimersByTimeAsync(5500);
    expect(request).toHaveBeenCalledTimes(1);
    let reloaded = 0;
    void e.reload().then(() => (reloaded += 1));
    void e.reload().then(() => (reloaded += 1));
    expect(request).toHaveBeenCalledTimes(1);
    pending[0]!.resolve({ n: 'old' });
    await vi.advanceTimersByTimeAsync(0);
    // Both reloads share the one request sent after the running one ended.
    expect(request).toHaveBeenCalledTimes(2);
    expect(reloaded).toBe(0);
    await vi.advanceTimersByTimeAsync(400);
    expect(request).toHaveBeenCalledTimes(2);
    pending[1]!.resolve({ n: 'fresh' });
    await vi.advanceTimersByTimeAsync(0);
    expect(reloaded).toBe(2);
    expect(last().data).toEqual({ n: 'fresh' });
    e.stop();
  });

  it('a reload waiting on a source that restarts or stops is released', async () => {
    const { e } = engine();
    e.start('/api/x', scopeA, 0);
    let released = 0;
    void e.reload().then(() => (released += 1));
    e.start('/api/y', scopeA, 0);
    await vi.advanceTimersByTimeAsync(0);
    expect(released).toBe(1);
    void e.reload().then(() => (released += 1));
    e.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(released).toBe(2);
  });

  it('a late answer of an old scope changes nothing', async () => {
    const { e, last } = engine();
    e.start('/api/x', scopeA, 0);
    e.start('/api/x', scopeB, 0);
    expect(pending.map((p) => p.path)).toEqual([
      '/api/x?project_id=alpha',
      '/api/x?project_id=beta',
    ]);
    pending[0]!.resolve({ from: 'alpha' });
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ data: undefined, error: undefined, loading: true });
    pending[1]!.resolve({ from: 'beta' });
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ data: { from: 'beta' }, error: undefined, loading: false });
  });

  it('a late failure of an old generation changes nothing either', async () => {
    const { e, last } = engine();
    e.start('/api/x', scopeA, 0);
    e.start('/api/y', scopeA, 0);
    pending[0]!.reject(new CoreError('gone', 500));
    await vi.advanceTimersByTimeAsync(0);
    expect(last().error).toBeUndefined();
    expect(last().loading).toBe(true);
  });

  it('a failed poll keeps the last good data beside the error', async () => {
    const { e, last } = engine();
    e.start('/api/x', scopeA, 1000);
    pending[0]!.resolve({ n: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    pending[1]!.reject(new CoreError('The Tovra core is not reachable.', 0, 'UNREACHABLE'));
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({
      data: { n: 1 },
      error: 'The Tovra core is not reachable.',
      loading: false,
    });
    e.stop();
  });

  it.each([
    ['no path', null, scopeA],
    ['no scope', '/api/x', undefined],
  ])('with %s it stays loading and sends nothing', async (_n, path, scope) => {
    const { e, last } = engine();
    e.start(path, scope, 1000);
    await vi.advanceTimersByTimeAsync(3000);
    e.reload();
    expect(request).not.toHaveBeenCalled();
    expect(last()).toEqual({ data: undefined, error: undefined, loading: true });
    e.stop();
  });

  it('stop cancels the timer', async () => {
    const { e } = engine();
    e.start('/api/x', scopeA, 1000);
    pending[0]!.resolve({});
    await vi.advanceTimersByTimeAsync(0);
    e.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(request).toHaveBeenCalledTimes(1);
  });
});

describe('usePoll', () => {
  it('restarts empty on a scope change and never shows the old scope data', async () => {
    let scope: ProjectScope = scopeA;
    const wrapper = ({ children }: { children: ReactNode }) =>
      createElement(ScopeContext.Provider, { value: scope }, children);
    const { result, rerender, unmount } = renderHook(() => usePoll('/api/x', FromAnswer, 0), {
      wrapper,
    });
    await act(async () => {
      pending[0]!.resolve({ from: 'alpha' });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(result.current.data).toEqual({ from: 'alpha' });
    scope = scopeB;
    rerender();
    expect(result.current.data).toBeUndefined();
    expect(result.current.loading).toBe(true);
    await act(async () => {
      pending[1]!.resolve({ from: 'beta' });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(result.current).toMatchObject({ data: { from: 'beta' }, loading: false });
    unmount();
  });
});
