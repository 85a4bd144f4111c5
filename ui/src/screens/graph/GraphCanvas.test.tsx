import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRevealedCount } from './GraphCanvas';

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
