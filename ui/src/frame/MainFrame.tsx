import { Suspense, useEffect, type ReactNode } from 'react';
import { useApp } from './AppContext';
import { EmptyState } from './EmptyState';
import { ErrorBoundary } from './ErrorBoundary';
import { LiveProvider } from './LiveContext';
import { PageFrame, crumb } from './PageFrame';
import { useRoute } from './routes';
import { routeEntry } from './routeTable';
import { screenFor } from './screens';
import { Sidebar } from './Sidebar';
import { CommandPalette } from './palette/CommandPalette';
import { DesktopNotifier } from './notify/DesktopNotifier';

/** The screen of the route, given the parts after its first: the same array while the route stays. */
export function RouteScreen({ parts }: { parts: string[] }) {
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

/**
 * Each screen fails alone: its card takes the screen's place inside the page frame while the
 * sidebar and the rest of the frame go on, and moving to another route forgets the failure.
 */
export function ScreenBoundary({ parts, children }: { parts: string[]; children: ReactNode }) {
  const { project } = useApp();
  const { entry } = routeEntry(parts);
  return (
    <ErrorBoundary
      resetKey={parts.join('/')}
      frame={(card) => (
        <PageFrame crumb={crumb(project?.name, entry.title)} title={entry.title}>
          {card}
        </PageFrame>
      )}
    >
      {children}
    </ErrorBoundary>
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
          {scope ? (
            <ScreenBoundary parts={parts}>
              <RouteScreen parts={parts} />
            </ScreenBoundary>
          ) : null}
        </main>
      </div>
      <CommandPalette />
      <DesktopNotifier />
    </LiveProvider>
  );
}
