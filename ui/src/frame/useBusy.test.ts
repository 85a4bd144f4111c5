import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/deferred';
import { useBusy } from './useBusy';

describe('useBusy', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    { name: 'work that succeeds', fails: false, unmountFirst: false },
    { name: 'work that fails', fails: true, unmountFirst: false },
    { name: 'work that succeeds after its control is gone', fails: false, unmountFirst: true },
    { name: 'work that fails after its control is gone', fails: true, unmountFirst: true },
  ])('guards $name', async ({ fails, unmountFirst }) => {
    const consoleError = vi.spyOn(console, 'error');
    const { result, unmount } = renderHook(() => useBusy());
    const gate = deferred();
    const work = vi.fn(() => gate.promise);

    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      // Two presses in one tick: the second comes before any redraw could disable the control.
      first = result.current[1](work);
      second = result.current[1](work);
    });
    await expect(second).resolves.toBeUndefined();
    expect(work).toHaveBeenCalledTimes(1);
    expect(result.current[0]).toBe(true);
    expect(result.current[2]()).toBe(true);

    // A press after the redraw is turned away too.
    await act(() => result.current[1](work));
    expect(work).toHaveBeenCalledTimes(1);

    if (unmountFirst) unmount();
    const settled = first.then(
      () => 'resolved',
      (err: Error) => err.message,
    );
    await act(async () => {
      if (fails) gate.reject(new Error('refused'));
      else gate.resolve();
      await settled;
    });
    // The caller still learns of a failure.
    expect(await settled).toBe(fails ? 'refused' : 'resolved');
    expect(result.current[2]()).toBe(false);
    expect(consoleError).not.toHaveBeenCalled();
    if (unmountFirst) return;

    expect(result.current[0]).toBe(false);
    const next = vi.fn(() => Promise.resolve());
    await act(() => result.current[1](next));
    expect(next).toHaveBeenCalledTimes(1);
  });
});
