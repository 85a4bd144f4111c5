import { useCallback, useEffect, useRef, useState } from 'react';

export type RunBusy = (work: () => Promise<unknown>) => Promise<void>;

/**
 * One change to the core at a time, for the controls that ask for it. `busy` redraws the
 * controls; the ref turns away a second press in the same tick, before that redraw has disabled
 * anything. A press while busy does nothing. Busy clears whether the work succeeds or throws (the
 * error still reaches the caller), and a control gone before its work ends is not redrawn.
 */
export function useBusy(): readonly [busy: boolean, run: RunBusy, isBusy: () => boolean] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback<RunBusy>(async (work) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }, []);
  const isBusy = useCallback(() => running.current, []);
  return [busy, run, isBusy];
}
