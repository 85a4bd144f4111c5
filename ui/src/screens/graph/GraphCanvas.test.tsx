import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Node } from '@xyflow/react';
import { useKnownSizes, useRevealedCount } from './GraphCanvas';

function track() {
  const seen: number[] = [];
  function Probe({ count }: { count: number }) {
    seen.push(useRevealedCount(count, 150, 100));
    return null;
  }
  return { seen, Probe };
}

const frame = () => act(() => vi.advanceTimersByTime(16));

describe('useRevealedCount: large graphs reach the canvas a slice per frame', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it.each([
    { count: 0, frames: [0] },
    { count: 149, frames: [149] },
    { count: 150, frames: [100, 150, 150] },
    { count: 1000, frames: [100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1000] },
  ])('$count nodes: $frames', ({ count, frames }) => {
    const { seen, Probe } = track();
    render(<Probe count={count} />);
    const got = [seen.at(-1)];
    for (let i = 1; i < frames.length; i++) {
      frame();
      got.push(seen.at(-1));
    }
    expect(got).toEqual(frames);
  });

  it('completes a graph that grows in slices, and hands a shrunken one over whole', () => {
    const { seen, Probe } = track();
    const view = render(<Probe count={200} />);
    frame();
    expect(seen.at(-1)).toBe(200);
    view.rerender(<Probe count={420} />);
    expect(seen.at(-1)).toBe(200);
    frame();
    frame();
    frame();
    expect(seen.at(-1)).toBe(420);
    view.rerender(<Probe count={120} />);
    expect(seen.at(-1)).toBe(120);
  });

  it('stops asking for frames once the graph is gone', () => {
    const { Probe } = track();
    const view = render(<Probe count={1000} />);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('useKnownSizes: nodes reach the canvas with their size and handles given', () => {
  afterEach(cleanup);
  const size = { width: 220, height: 82 };
  const node = (id: string, x = 0) => ({ id, position: { x, y: 0 }, data: {} });

  function probe() {
    const seen: Node[][] = [];
    function Probe({ nodes, at }: { nodes: Node[]; at: { width: number; height: number } }) {
      seen.push(useKnownSizes(nodes, at));
      return null;
    }
    return { seen, Probe };
  }

  it('gives the drawn size and both handles centred on the node sides', () => {
    const { seen, Probe } = probe();
    render(<Probe nodes={[node('a')]} at={size} />);
    const a = seen.at(-1)![0]!;
    expect(a.measured).toEqual(size);
    expect(a.handles).toEqual([
      { id: null, type: 'target', position: 'left', x: -4, y: 37, width: 8, height: 8 },
      { id: null, type: 'source', position: 'right', x: 216, y: 37, width: 8, height: 8 },
    ]);
  });

  it('keeps the copy of an unchanged node, so already drawn nodes are not drawn again', () => {
    const { seen, Probe } = probe();
    const a = node('a');
    const view = render(<Probe nodes={[a, node('b')]} at={size} />);
    const first = seen.at(-1)!;
    const moved = node('b', 40);
    view.rerender(<Probe nodes={[a, moved, node('c')]} at={size} />);
    const next = seen.at(-1)!;
    expect(next[0]).toBe(first[0]);
    expect(next[1]).not.toBe(first[1]);
    expect(next[1]!.position).toEqual({ x: 40, y: 0 });
    view.rerender(<Probe nodes={[a]} at={{ width: 200, height: 100 }} />);
    expect(seen.at(-1)![0]!.measured).toEqual({ width: 200, height: 100 });
  });
});
