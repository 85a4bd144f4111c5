import { cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, vi } from 'vitest';
import { ScopeContext } from '../../core/scopeContext';
import type { ProjectScope } from '../../core/types';
import { AppContext, type AppState } from '../../frame/AppContext';
import { fakeFetch, sentBody, type Answer } from '../../testing/fakeFetch';
import type { ConnectorRecord } from './catalog/types';

// Vitest runs without globals here, so Testing Library cannot register its own clean-up.
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

export interface Call {
  method: string;
  /** Path and query without the project parameter. */
  path: string;
  body: unknown;
}

export type Route = (call: Call) => Answer | Promise<Answer>;

const scope: ProjectScope = { core: { url: 'http://core.test', token: 'tok' }, projectParam: 'p1' };

/**
 * A fake core behind `fetch`: every request is recorded (with the project parameter checked and
 * removed) and answered by `route`; an unanswered request is a 404 so forgotten routes show up.
 */
export function fakeCore(route: Route) {
  return fakeFetch((url, init): Call => {
    const full = new URL(url);
    if (full.searchParams.get('project_id') !== 'p1') throw new Error(`unscoped request ${url}`);
    full.searchParams.delete('project_id');
    const query = full.searchParams.toString();
    return {
      method: init.method ?? 'GET',
      path: decodeURIComponent(full.pathname) + (query ? `?${query}` : ''),
      body: sentBody(init),
    };
  }, route);
}

export function renderInApp(ui: ReactNode, overrides: Partial<AppState> = {}) {
  const toast = vi.fn();
  const app: AppState = {
    project: { id: 'p1', name: 'Acme', domains: [], repos: [], namespaces: [] },
    scope,
    selectProject: () => undefined,
    refreshProjects: async () => [],
    toasts: [],
    toast,
    version: 'test',
    onboarding: false,
    setOnboarding: () => undefined,
    ...overrides,
  };
  const view = render(
    <AppContext.Provider value={app}>
      <ScopeContext.Provider value={scope}>{ui}</ScopeContext.Provider>
    </AppContext.Provider>,
  );
  return { ...view, toast };
}

export function connector(overrides: Partial<ConnectorRecord> = {}): ConnectorRecord {
  return {
    id: 'aws',
    name: 'AWS',
    category: 'infrastructure',
    description: 'EC2 instances and CloudWatch.',
    color: '#FF9900',
    status: 'unconfigured',
    auth_fields: [
      {
        key: 'access_key_id',
        label: 'Access key ID',
        type: 'text',
        required: true,
        placeholder: 'AKIA…',
      },
      { key: 'secret_access_key', label: 'Secret access key', type: 'password', required: true },
      { key: 'region', label: 'Region', type: 'text', required: false, default: 'us-east-1' },
      {
        key: 'note',
        label: 'Notes',
        type: 'textarea',
        required: false,
        default: 'never shown',
        help_text: 'Free text.',
      },
    ],
    docs_url: 'https://aws.example',
    read_capabilities: ['instance_status', 'stats'],
    write_capabilities: ['execute'],
    supports_watch: true,
    ...overrides,
  };
}
