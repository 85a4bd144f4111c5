import { Suspense } from 'react';
import { useApp } from './AppContext';
import { EmptyState } from './EmptyState';
import { PageFrame, crumb } from './PageFrame';
import { navigate } from './routes';
import { screenFor } from './screens';

const TABS = [
  { id: 'services', label: 'Services', folder: 'telemetry' },
  { id: 'code', label: 'Code map', folder: 'code-map' },
  { id: 'activity', label: 'Activity', folder: '' },
] as const;

/**
 * Stands in for the Dashboard until its own screen exists: the three tabs, hosting the
 * telemetry and code map screens when they are there.
 */
export function DashboardTabs({ parts }: { parts: string[] }) {
  const { project } = useApp();
  const tab = TABS.find((t) => t.id === parts[0]) ?? TABS[0];
  const Screen = tab.folder ? screenFor(tab.folder) : undefined;
  return (
    <PageFrame
      crumb={crumb(project?.name, 'Dashboard')}
      title="Dashboard"
      actions={
        <div className="tabs" role="tablist">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === tab.id}
              className={t.id === tab.id ? 'btn sm plain on' : 'btn sm ghost'}
              onClick={() => navigate(`overview/${t.id}`)}
            >
              {t.label}
            </button>
          ))}
        </div>
      }
    >
      {Screen ? (
        <Suspense fallback={<div className="skeleton" role="status" aria-label="Loading" />}>
          <Screen parts={parts.slice(1)} />
        </Suspense>
      ) : (
        <EmptyState title={`${tab.label} is not available yet`}>
          This view arrives in a later version of Tovra.
        </EmptyState>
      )}
    </PageFrame>
  );
}
