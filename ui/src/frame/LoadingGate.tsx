import type { ReactNode } from 'react';
import type { PollSource } from '../core/poll';

export interface LoadingGateProps<T> {
  source: PollSource<T>;
  children: (data: T) => ReactNode;
}

/** Skeleton until data comes, the failure with "Try again" when none came, else the body. */
export function LoadingGate<T>({ source, children }: LoadingGateProps<T>) {
  if (source.data === undefined) {
    if (source.error !== undefined && !source.loading) {
      return (
        <div className="banner bad" role="alert">
          <span>Could not load this: {source.error}</span>
          <button type="button" className="btn sm plain" onClick={() => source.reload()}>
            Try again
          </button>
        </div>
      );
    }
    return <div className="skeleton" role="status" aria-label="Loading" />;
  }
  return <>{children(source.data)}</>;
}
