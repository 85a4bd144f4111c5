import { Fragment, type ReactNode } from 'react';

export interface PageFrameProps {
  crumb: ReactNode;
  title: ReactNode;
  sub?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

/**
 * "<project name> / <label> / …" from its parts, skipping empty ones. Each part is isolated:
 * names and ids come from the core and must not reorder the separators.
 */
export function crumb(...parts: Array<string | undefined | null>): ReactNode {
  const kept = parts.filter((p): p is string => !!p);
  return kept.map((p, i) => (
    <Fragment key={i}>
      {i > 0 ? ' / ' : null}
      <bdi>{p}</bdi>
    </Fragment>
  ));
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
          <h1>{typeof title === 'string' ? <bdi>{title}</bdi> : title}</h1>
          {sub ? <div className="pf-sub">{sub}</div> : null}
        </div>
        {children}
      </div>
    </Fragment>
  );
}
