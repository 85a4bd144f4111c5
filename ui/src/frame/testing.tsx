import type { ReactNode } from 'react';
import type { PollSource } from '../core/poll';
import { ScopeContext } from '../core/scopeContext';
import type { Project, ProjectScope } from '../core/types';
import { AppContext, type AppState } from './AppContext';
import { LiveContext, type LiveState } from './LiveContext';

export const testProject: Project = {
  id: 'acme',
  name: 'Acme',
  domains: [],
  repos: [],
  namespaces: [],
  watcher: { kind: 'local', node_id: null },
};

export const testScope: ProjectScope = {
  core: { url: '', token: 'test-token', reviewToken: 'test-review' },
  projectParam: 'acme',
};

export function idleSource<T>(data?: T): PollSource<T> {
  return { data, error: undefined, loading: data === undefined, reload: async () => undefined };
}

/**
 * For component tests: the application context, project scope and live data a screen expects,
 * without a core. Pass only what a test cares about; `live` omitted means no main frame data.
 */
export function TestApp({
  app,
  live,
  children,
}: {
  app?: Partial<AppState>;
  live?: Partial<LiveState>;
  children: ReactNode;
}) {
  const value: AppState = {
    projects: [testProject],
    project: testProject,
    scope: testScope,
    selectProject: () => undefined,
    refreshProjects: async () => [testProject],
    toasts: [],
    toast: () => undefined,
    version: '3.1.0-test',
    onboarding: false,
    setOnboarding: () => undefined,
    ...app,
  };
  const liveValue: LiveState | undefined = live
    ? {
        incidents: idleSource({ incidents: [] }),
        liveEvents: [],
        samples: [],
        live: true,
        counts: { open: 0, waiting: 0 },
        ...live,
      }
    : undefined;
  return (
    <AppContext.Provider value={value}>
      <ScopeContext.Provider value={value.scope}>
        <LiveContext.Provider value={liveValue}>{children}</LiveContext.Provider>
      </ScopeContext.Provider>
    </AppContext.Provider>
  );
}
