import { useRef, useState } from 'react';
import { errorText } from '../../core/errors';
import type { AppState } from '../../frame/AppContext';

/**
 * One watch change at a time: the requests, then a fresh watch list, busy until that list is
 * shown so it is never stale. A failure shows the core's message alone; `changedOnFailure` says
 * whether a failed change still altered something (a partial "Watch all"), so the list is
 * reloaded then too.
 */
export function useWatchOperation(reload: () => Promise<unknown>, toast: AppState['toast']) {
  const [busy, setBusy] = useState(false);
  // The state flag re-renders the buttons; the ref stops a second operation in the same tick.
  const busyRef = useRef(false);

  async function operate(
    work: () => Promise<unknown>,
    changedOnFailure: () => boolean = () => false,
  ) {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
      await reload();
    } catch (err) {
      toast(errorText(err), 'error');
      if (changedOnFailure()) await reload();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  return { busy, isBusy: () => busyRef.current, operate };
}
