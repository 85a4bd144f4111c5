import { Suspense, useEffect } from 'react';
import { useApp } from './AppContext';
import { EmptyState } from './EmptyState';
import { LiveProvider } from './LiveContext';
import { PageFrame, crumb } from './PageFrame';
import { useRoute } from './routes';
import { routeEntry } from './routeTable';
import { screenFor } from './screens';
import { Sidebar } from './Sidebar';

function RouteScreen({ parts }: { parts: string[] }) {
  const { project } = useApp();
  const { entry, rest } = routeEntry(parts);
  const Screen = screenFor(entry.folder);
  if (Screen) {
    return (
      <Suspense
        fallback={
          <PageFrame crumb={crumb(project?.name, entry.title)} title={entry.title}>
            <div className="skeleton" role="status" aria-label="Loading" />
          </PageFrame>
        }
      >
        <Screen parts={rest} />
      </Suspense>
    );
  }
  return (
    <PageFrame crumb={crumb(project?.name, entry.title)} title={entry.title}>
      <EmptyState title={`${entry.title} is not available yet`}>
        This screen arrives in a later version of Tovra.
      </EmptyState>
    </PageFrame>
  );
}

export function MainFrame() {
  const { project, scope, scopeError } = useApp();
  const parts = useRoute();
  const { key } = routeEntry(parts);
  useEffect(() => {
    // A user-timing mark for the start-up benchmark; costs nothing otherwise.
    performance.mark?.('tovra-main-frame');
  }, []);
  return (
    <LiveProvider scope={scope}>
      <div className="app">
        <Sidebar current={key} />
        <main className="main">
          {scopeError ? (
            <div className="banner bad" role="alert">
              {scopeError}
            </div>
          ) : null}
          {!scope && !scopeError && project ? (
            <div className="banner">Connecting to {project.name}'s watcher…</div>
          ) : null}
          {scope ? <RouteScreen parts={parts} /> : null}
        </main>
      </div>
    </LiveProvider>
  );
}
