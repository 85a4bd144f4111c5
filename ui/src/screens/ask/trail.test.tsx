import { act, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Transcript } from './Transcript';
import { TRAIL_SHOWN, TrailLog, earlierText, useTrail } from './trail';

describe('the progress trail', () => {
  it.each([
    [0, 0, 0],
    [5, 5, 0],
    [TRAIL_SHOWN, TRAIL_SHOWN, 0],
    [TRAIL_SHOWN + 1, TRAIL_SHOWN, 1],
    [2 * TRAIL_SHOWN, TRAIL_SHOWN, TRAIL_SHOWN],
    [40_000, TRAIL_SHOWN, 40_000 - TRAIL_SHOWN],
  ])('%i steps keep the newest %i and count %i earlier', (n, kept, earlier) => {
    const log = new TrailLog();
    for (let i = 0; i < n; i++) log.add(`t${i}`);
    const view = log.view();
    expect(view.steps).toHaveLength(kept);
    expect(view.earlier).toBe(earlier);
    if (n > 0) expect(view.steps[view.steps.length - 1]).toBe(`t${n - 1}`);
    if (kept > 0) expect(view.steps[0]).toBe(`t${n - kept}`);
    log.clear();
    expect(log.view()).toEqual({ steps: [], earlier: 0 });
  });

  it.each([
    [1, '1 earlier step'],
    [39_700, '39,700 earlier steps'],
  ])('%i reads "%s"', (n, text) => expect(earlierText(n)).toBe(text));

  it('draws a burst of steps once, in the next frame', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useTrail();
    });
    const before = renders;
    act(() => {
      for (let i = 0; i < 10_000; i++) result.current.add('tovra_services');
    });
    expect(renders).toBe(before);
    act(() => vi.advanceTimersToNextFrame());
    expect(renders).toBe(before + 1);
    expect(result.current.trail.earlier + result.current.trail.steps.length).toBe(10_000);
    // Clearing is at once, and a frame asked for before it draws nothing stale.
    act(() => {
      result.current.add('x');
      result.current.clear();
    });
    act(() => vi.advanceTimersToNextFrame());
    expect(result.current.trail).toEqual({ steps: [], earlier: 0 });
    vi.useRealTimers();
  });

  it('the transcript shows the kept lines under a count of the earlier ones', () => {
    const log = new TrailLog();
    for (let i = 0; i < 40_000; i++) log.add('tovra_services');
    render(
      <Transcript
        conversation={undefined}
        busy
        trail={log.view()}
        starters={[]}
        onStarter={() => undefined}
        onFollowUp={() => undefined}
      />,
    );
    const lines = screen.getByRole('status').querySelectorAll('li');
    // The count, the kept steps, and "Writing the answer…".
    expect(lines).toHaveLength(TRAIL_SHOWN + 2);
    expect(lines[0]!.textContent).toBe(earlierText(40_000 - TRAIL_SHOWN));
    expect(lines[lines.length - 1]!.textContent).toContain('Writing the answer…');
  });
});
