import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ScopeContext } from '../../core/scopeContext';
import type { Project } from '../../core/types';
import { AppContext, type AppState } from '../../frame/AppContext';
import { fakeCore, LOCAL_SCOPE, project } from '../project/testkit';
import OnboardingWizard from './index';

vi.setConfig({ testTimeout: 20_000 });

vi.mock('../watchers/PlacementPicker', () => ({
  PlacementPicker: ({ onChoice }: { onChoice(c: { kind: string }): void }) => (
    <button type="button" onClick={() => onChoice({ kind: 'local' })}>
      Pick this computer
    </button>
  ),
}));

beforeEach(() => {
  window.history.replaceState(null, '', '/#/new');
});

/** The core's project list, changed by the fake core's create and delete. */
let onCore: Project[] = [];

/** An application context that follows the core's list, as the real one does. */
function App({ initial, selected }: { initial: Project[]; selected?: string }) {
  const [projects, setProjects] = useState(initial);
  const [current, setCurrent] = useState(selected);
  const [onboarding, setOnboarding] = useState(false);
  const picked = projects.find((p) => p.id === current) ?? projects[0];
  const app: AppState = {
    projects,
    project: picked,
    scope: picked ? LOCAL_SCOPE(picked.id) : undefined,
    selectProject: (id) => setCurrent(id),
    refreshProjects: async () => {
      setProjects([...onCore]);
      return onCore;
    },
    toasts: [],
    toast: vi.fn(),
    version: 'test',
    onboarding,
    setOnboarding,
  };
  return (
    <AppContext.Provider value={app}>
      <ScopeContext.Provider value={app.scope}>
        <output data-testid="state">
          {JSON.stringify({ selected: picked?.id ?? null, onboarding })}
        </output>
        <OnboardingWizard parts={[]} />
      </ScopeContext.Provider>
    </AppContext.Provider>
  );
}

const state = () =>
  JSON.parse(screen.getByTestId('state').textContent!) as {
    selected: string | null;
    onboarding: boolean;
  };

function core(connected: string[] = []) {
  return fakeCore((c) => {
    if (c.method === 'GET' && c.path === '/api/health') return { body: { version: '3.1.0' } };
    if (c.method === 'GET' && c.path === '/api/connectors') return { body: { connectors: [] } };
    if (c.method === 'GET' && c.path === '/api/inference')
      return { body: { models: [], runtime_ready: true } };
    if (c.method === 'POST' && c.path === '/api/projects') {
      const p = project({ ...(c.body as { project: Partial<Project> }).project });
      onCore.push(p);
      return { status: 201, body: { project: p } };
    }
    if (c.method === 'GET' && c.path.startsWith('/api/connectors?project_id=')) {
      return {
        body: {
          connectors: ['github', 'gitlab', 'aws'].map((id) => ({
            id,
            name: id,
            category: id === 'aws' ? 'infrastructure' : 'cicd',
            status: connected.includes(id) ? 'connected' : 'unconfigured',
            description: '',
            auth_fields: [],
            read_capabilities: [],
            write_capabilities: [],
            supports_watch: true,
          })),
        },
      };
    }
    if (c.method === 'PUT') return { body: { project: onCore[onCore.length - 1] } };
    if (c.method === 'POST' && c.path.includes('/disconnect?')) return { body: { ok: true } };
    if (c.method === 'DELETE') {
      onCore = onCore.filter((p) => `/api/projects/${p.id}` !== c.path);
      return { body: { ok: true } };
    }
    return undefined;
  });
}

const rail = () => screen.getByRole('list', { name: 'Setup progress' });

describe('the wizard', () => {
  it('adding a project: the rail, its back rules, and a cancel that leaves the core as it was', async () => {
    const user = userEvent.setup({ delay: null });
    const beta = project({ id: 'beta', name: 'Beta' });
    onCore = [beta];
    const fake = core(['github', 'aws']);
    render(<App initial={[beta]} selected="beta" />);

    expect(screen.getByText('Add a project')).toBeInTheDocument();
    expect(screen.getByText('Step 1 of 6')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Back/ })).toBeNull();
    expect(state().onboarding).toBe(true);
    expect(screen.getByRole('button', { name: 'Cancel setup' })).toBeInTheDocument();

    await user.type(screen.getByLabelText('Project name'), 'Acme{Enter}');
    expect(await screen.findByText('Step 2 of 6')).toBeInTheDocument();
    expect(state().selected).toBe('acme');
    // The project step is done, but it cannot be opened again: the project exists.
    expect(within(rail()).getByText('Acme')).toBeInTheDocument();
    expect(within(rail()).queryByRole('button')).toBeNull();
    expect(screen.queryByRole('button', { name: /Back/ })).toBeNull();

    await user.click(await screen.findByRole('button', { name: 'Skip for now' }));
    expect(await screen.findByText('Step 3 of 6')).toBeInTheDocument();
    expect(within(rail()).getByText('No code yet')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Back/ }));
    expect(await screen.findByText('Step 2 of 6')).toBeInTheDocument();
    expect(within(rail()).getByText('No code yet')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Skip for now' }));
    await user.click(await screen.findByRole('button', { name: 'Continue with 1 connected' }));
    expect(await screen.findByText('Step 4 of 6')).toBeInTheDocument();
    // Back through the rail, two steps at once.
    await user.click(within(rail()).getByRole('button', { name: /Code/ }));
    expect(await screen.findByText('Step 2 of 6')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Cancel setup' }));
    await waitFor(() => expect(window.location.hash).toBe('#/overview'));
    expect(state()).toEqual({ selected: 'beta', onboarding: false });
    expect(onCore).toEqual([beta]);
    const undo = fake.calls.filter((c) => c.method !== 'GET').map((c) => `${c.method} ${c.path}`);
    expect(undo.slice(-3)).toEqual([
      'POST /api/connectors/github/disconnect?project_id=acme',
      'POST /api/connectors/aws/disconnect?project_id=acme',
      'DELETE /api/projects/acme',
    ]);
  });

  it('a first run starts at the machine check and keeps its project on cancel', async () => {
    const user = userEvent.setup({ delay: null });
    onCore = [];
    const fake = core();
    window.history.replaceState(null, '', '/#/');
    render(<App initial={[]} />);

    const setUp = await screen.findByRole('button', { name: 'Set up a project' });
    await waitFor(() => expect(setUp).toBeEnabled());
    await user.click(setUp);
    expect(screen.getByText('Set up your first project')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Cancel setup' })).toBeNull();
    await user.type(screen.getByLabelText('Project name'), 'Acme{Enter}');
    expect(await screen.findByText('Step 2 of 6')).toBeInTheDocument();
    expect(screen.getByText('Add a project')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Cancel setup' }));
    await waitFor(() => expect(window.location.hash).toBe('#/overview'));
    expect(state()).toEqual({ selected: 'acme', onboarding: false });
    expect(onCore.map((p) => p.id)).toEqual(['acme']);
    expect(fake.calls.some((c) => c.method === 'DELETE')).toBe(false);
  });
});
