import type { ReactNode } from 'react';
import type { PollSource } from '../../core/poll';

/**
 * The loading gate sized for a card: a short shimmer while the first answer is on its way, the
 * failure with "Try again" when none came, else the body (which keeps the last data on a later
 * failure).
 */
export function Gate<T>({
  source,
  label,
  children,
}: {
  source: Pick<PollSource<T>, 'data' | 'error' | 'loading' | 'reload'>;
  /** What is loading, for assistive technology. */
  label?: string;
  children: (data: T) => ReactNode;
}) {
  if (source.data === undefined) {
    if (source.error !== undefined && !source.loading) {
      return (
        <div className="db-gate-error wrap-any" role="alert">
          <span>Could not load this: {source.error}</span>
          <button type="button" className="btn sm plain" onClick={() => source.reload()}>
            Try again
          </button>
        </div>
      );
    }
    return <div className="db-skel" role="status" aria-label={label ?? 'Loading'} />;
  }
  return <>{children(source.data)}</>;
}
