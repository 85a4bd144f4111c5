import { cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, vi } from 'vitest';
import { ScopeContext } from '../../core/scopeContext';
import type { Project, ProjectScope } from '../../core/types';
import { AppContext, type AppState } from '../../frame/AppContext';
import { fakeFetch, sentBody, type Answer } from '../../testing/fakeFetch';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

export interface Call {
  method: string;
  /** "local" for this computer's core (the page's own origin), else the core's address. */
  core: string;
  /** Path and query, decoded. */
  path: string;
  body: unknown;
}

export type Route = (call: Call) => Answer | Promise<Answer>;

/**
 * A fake core (or several) behind `fetch`: every request is recorded and answered by `route`;
 * an unanswered request is a 404, so forgotten routes show up as failures.
 */
export function fakeCore(route: Route) {
  const { calls } = fakeFetch((url, init): Call => {
    const full = new URL(url, 'http://local.invalid');
    return {
      method: init.method ?? 'GET',
      core: full.origin === 'http://local.invalid' ? 'local' : full.origin,
      path: decodeURIComponent(full.pathname + full.search),
      body: sentBody(init),
    };
  }, route);
  return {
    calls,
    of: (method: string, path: string) =>
      calls.filter((c) => c.method === method && c.path === path),
  };
}

export const LOCAL_SCOPE = (projectParam: string): ProjectScope => ({
  core: { url: '', token: 'tok' },
  projectParam,
});

export function project(over: Partial<Project> = {}): Project {
  return {
    id: 'acme',
    name: 'Acme',
    domains: [],
    repos: [],
    namespaces: [],
    watcher: { kind: 'local', node_id: null },
    ...over,
  };
}

/** Renders inside an application context whose members the test may replace. */
export function renderInApp(ui: ReactNode, overrides: Partial<AppState> = {}) {
  const app: AppState = {
    projects: [project()],
    project: project(),
    scope: LOCAL_SCOPE('acme'),
    selectProject: vi.fn(),
    refreshProjects: vi.fn(async () => []),
    toasts: [],
    toast: vi.fn(),
    version: 'test',
    onboarding: false,
    setOnboarding: vi.fn(),
    ...overrides,
  };
  const view = render(
    <AppContext.Provider value={app}>
      <ScopeContext.Provider value={app.scope}>{ui}</ScopeContext.Provider>
    </AppContext.Provider>,
  );
  return { ...view, app };
}
