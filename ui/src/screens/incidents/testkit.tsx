/** Test fixtures shared by this folder's component tests: a fake core behind `fetch` and the app contexts. */
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { ScopeContext } from '../../core/scopeContext';
import type { ProjectScope } from '../../core/types';
import { AppContext, type AppState } from '../../frame/AppContext';
import { fakeFetch, sentBody, sentHeaders, type Answer } from '../../testing/fakeFetch';

export interface SentRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

type Route = (req: SentRequest) => Answer | undefined;

export const testScope: ProjectScope = {
  core: { url: 'http://core.test', token: 'api-token', reviewToken: 'review-token' },
  projectParam: 'acme',
};

/** Replaces `fetch` with a core that answers by `route` and records what it was sent. */
export function fakeCore(route: Route) {
  const { calls, fetchMock } = fakeFetch((url, init): SentRequest => {
    const full = new URL(url);
    return {
      method: init.method ?? 'GET',
      path: full.pathname + full.search,
      headers: sentHeaders(init),
      body: sentBody(init),
    };
  }, route);
  return { sent: calls, fetchMock };
}

export function fakeApp(extra: Partial<AppState> = {}): AppState {
  return {
    projects: [{ id: 'acme', name: 'Acme', domains: [], repos: [], namespaces: [] }],
    project: { id: 'acme', name: 'Acme', domains: [], repos: [], namespaces: [] },
    scope: testScope,
    selectProject: vi.fn(),
    refreshProjects: vi.fn(async () => []),
    toasts: [],
    toast: vi.fn(),
    version: '1',
    onboarding: false,
    setOnboarding: vi.fn(),
    ...extra,
  };
}

export function renderWithApp(ui: ReactNode, app: AppState = fakeApp()) {
  const result = render(
    <AppContext.Provider value={app}>
      <ScopeContext.Provider value={app.scope}>{ui}</ScopeContext.Provider>
    </AppContext.Provider>,
  );
  return { ...result, app };
}
