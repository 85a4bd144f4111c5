import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ScopeContext } from '../../core/scopeContext';
import type { ProjectScope } from '../../core/types';
import { plainLayoutRequest, type LayoutGraph, type Positions } from './layout';
import { LayoutCache } from './layoutCache';
import type { LayoutWorker } from './layoutClient';
import { useGraphLayout, type GraphLayoutState } from './useGraphLayout';

/** Stands in for the engine: records each request and lets the test answer it. */
function fakeWorker() {
  const calls: { graph: LayoutGraph; resolve: (p: Positions) => void; signal?: AbortSignal }[] = [];
  const worker = {
    run: (graph: LayoutGraph, signal?: AbortSignal) =>
      new Promise<Positions>((resolve) => calls.push({ graph, resolve, signal })),
  } as unknown as LayoutWorker;
  return { worker, calls };
}

function scope(project: string): ProjectScope {
  return { core: { url: 'http://127.0.0.1:7000', token: 't' }, projectParam: project };
}

const graphOf = (ids: string[]) =>
  plainLayoutRequest(
    ids.map((id) => ({ id })),
    [],
  );

function harness(cache: LayoutCache) {
  const { worker, calls } = fakeWorker();
  const seen: GraphLayoutState[] = [];
  function Probe({ graph, version }: { graph: LayoutGraph; version: string }) {
    seen.push(useGraphLayout(graph, worker, version, cache));
    return null;
  }
  const view = (project: string, graph: LayoutGraph, version = '1') => (
    <ScopeContext.Provider value={scope(project)}>
      <Probe graph={graph} version={version} />
    </ScopeContext.Provider>
  );
  return { calls, seen, last: () => seen[seen.length - 1]!, view };
}

afterEach(cleanup);

describe('useGraphLayout', () => {
  const ab = graphOf(['a', 'b']);
  const laidAB = { a: { x: 0, y: 0 }, b: { x: 300, y: 0 } };

  it('reports progress, then positions; a second visit draws from memory without a layout', async () => {
    const cache = new LayoutCache(4);
    const first = harness(cache);
    const view = render(first.view('p1', ab));
    expect(first.last()).toEqual({ positions: null, error: null, layingOut: 2 });
    await act(async () => first.calls[0]!.resolve(laidAB));
    expect(first.last()).toEqual({ positions: laidAB, error: null, layingOut: 0 });
    view.unmount();

    const again = harness(cache);
    render(again.view('p1', graphOf(['a', 'b'])));
    expect(again.calls).toHaveLength(0);
    expect(again.seen[0]).toEqual({ positions: laidAB, error: null, layingOut: 0 });
  });

  it.each([
    ['a new version of the same graph', 'p1', ab, '2'],
    ['another module set of the same size', 'p1', graphOf(['a', 'c']), '1'],
    ['another project with the same graph', 'p2', ab, '1'],
  ])('%s lays out again', async (_name, project, graph, version) => {
    const cache = new LayoutCache(4);
    const h = harness(cache);
    const view = render(h.view('p1', ab, '1'));
    await act(async () => h.calls[0]!.resolve(laidAB));
    view.rerender(h.view(project, graph, version));
    expect(h.calls).toHaveLength(2);
    const state = h.last();
    expect(state.layingOut).toBe(2);
    // The same project keeps showing its last positions meanwhile; another project shows none.
    expect(state.positions).toEqual(project === 'p1' ? laidAB : null);
  });

  it('never shows positions another project laid out, even from memory', async () => {
    const cache = new LayoutCache(4);
    const h = harness(cache);
    const view = render(h.view('p1', ab));
    await act(async () => h.calls[0]!.resolve(laidAB));
    view.rerender(h.view('p2', ab));
    expect(h.last().positions).toBeNull();
    const other = { a: { x: 9, y: 9 }, b: { x: 99, y: 9 } };
    await act(async () => h.calls[1]!.resolve(other));
    expect(h.last().positions).toEqual(other);
    // Back to the first project: its own layout, from memory.
    view.rerender(h.view('p1', ab));
    expect(h.calls).toHaveLength(2);
    expect(h.last().positions).toEqual(laidAB);
  });

  it('a request superseded before its answer does not overwrite the newer one', async () => {
    const cache = new LayoutCache(4);
    const h = harness(cache);
    const view = render(h.view('p1', ab, '1'));
    view.rerender(h.view('p1', ab, '2'));
    expect(h.calls[0]!.signal?.aborted).toBe(true);
    const newer = { a: { x: 5, y: 5 }, b: { x: 50, y: 5 } };
    await act(async () => h.calls[1]!.resolve(newer));
    await act(async () => h.calls[0]!.resolve(laidAB));
    expect(h.last().positions).toEqual(newer);
  });
});
