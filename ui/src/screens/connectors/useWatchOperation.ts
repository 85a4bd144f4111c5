import { errorText } from '../../core/errors';
import type { AppState } from '../../frame/AppContext';
import { useBusy } from '../../frame/useBusy';

/**
 * One watch change at a time: the requests, then a fresh watch list, busy until that list is
 * shown so it is never stale. A failure shows the core's message alone; `changedOnFailure` says
 * whether a failed change still altered something (a partial "Watch all"), so the list is
 * reloaded then too.
 */
export function useWatchOperation(reload: () => Promise<unknown>, toast: AppState['toast']) {
  const [busy, run, isBusy] = useBusy();

  const operate = (work: () => Promise<unknown>, changedOnFailure: () => boolean = () => false) =>
    run(async () => {
      try {
        await work();
        await reload();
      } catch (err) {
        toast(errorText(err), 'error');
        if (changedOnFailure()) await reload();
      }
    });

  return { busy, isBusy, operate };
}
