import { EmptyState } from '../../frame/EmptyState';

// The project's own sections arrive with the project screens; until then their slots say so.
export function ProjectSection() {
  return <EmptyState title="Project is not available yet" />;
}

export function ScopeSection() {
  return <EmptyState title="Scope is not available yet" />;
}
