import { Fragment, type ReactNode } from 'react';

export interface PageFrameProps {
  crumb: ReactNode;
  title: ReactNode;
  sub?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

/** "<project name> / <label> / …" from its parts, skipping empty ones. */
export function crumb(...parts: Array<string | undefined | null>): string {
  return parts.filter((p): p is string => !!p).join(' / ');
}

export function PageFrame({ crumb: trail, title, sub, actions, children }: PageFrameProps) {
  return (
    <Fragment>
      <header className="pf-top">
        <div className="pf-crumb">{trail}</div>
        {actions ? <div className="pf-actions">{actions}</div> : null}
      </header>
      <div className="pf-page">
        <div className="pf-head">
          <h1>{title}</h1>
          {sub ? <div className="pf-sub">{sub}</div> : null}
        </div>
        {children}
      </div>
    </Fragment>
  );
}
