import type { ReactNode } from 'react';

export function EmptyState({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="card empty-state">
      <h2>{title}</h2>
      {children ? <div className="empty-text">{children}</div> : null}
    </div>
  );
}
