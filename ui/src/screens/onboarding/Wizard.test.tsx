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
          connectors: ['github', 'gitlab', 'aws', 'kubernetes'].map((id) => ({
            id,
            name: id,
            category: id === 'aws' || id === 'kubernetes' ? 'infrastructure' : 'cicd',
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
  it('adding a project: the rail and its back rules', async () => {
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

    expect(fake.calls.some((c) => c.method === 'DELETE')).toBe(false);
  });

  const beta = project({ id: 'beta', name: 'Beta' });
  it.each<[string, 'first run' | 'adding', 'before' | 'after']>([
    ['a first run, before the project exists, offers no cancel', 'first run', 'before'],
    ['a first run, after step 1, keeps the project and opens its overview', 'first run', 'after'],
    ['adding, before step 1, goes back to the project selected before', 'adding', 'before'],
    [
      'adding, after step 1, keeps the new project and goes back to the one selected before',
      'adding',
      'after',
    ],
  ])('cancel setup: %s', async (_what, run, when) => {
    const user = userEvent.setup({ delay: null });
    onCore = run === 'adding' ? [beta] : [];
    const fake = core(['github', 'aws']);
    if (run === 'first run') {
      window.history.replaceState(null, '', '/#/');
      render(<App initial={[]} />);
      const setUp = await screen.findByRole('button', { name: 'Set up a project' });
      await waitFor(() => expect(setUp).toBeEnabled());
      await user.click(setUp);
    } else {
      render(<App initial={[beta]} selected="beta" />);
    }
    expect(await screen.findByText('Step 1 of 6')).toBeInTheDocument();
    if (when === 'after') {
      await user.type(screen.getByLabelText('Project name'), 'Acme{Enter}');
      expect(await screen.findByText('Step 2 of 6')).toBeInTheDocument();
      await user.click(await screen.findByRole('button', { name: 'Skip for now' }));
      expect(await screen.findByText('Step 3 of 6')).toBeInTheDocument();
    }
    const cancel = screen.queryByRole('button', { name: 'Cancel setup' });
    if (run === 'first run' && when === 'before') {
      expect(cancel).toBeNull();
      return;
    }
    await user.click(cancel!);
    await waitFor(() => expect(window.location.hash).toBe('#/overview'));
    const kept = when === 'after' ? ['acme'] : [];
    expect(onCore.map((p) => p.id)).toEqual(run === 'adding' ? ['beta', ...kept] : kept);
    expect(state()).toEqual({ selected: run === 'adding' ? 'beta' : 'acme', onboarding: false });
    // Nothing is undone behind the user's back: no removal, no disconnection.
    const changes = fake.calls
      .filter((c) => c.method !== 'GET')
      .map((c) => `${c.method} ${c.path}`);
    expect(changes).toEqual(
      when === 'after' ? ['POST /api/projects', 'PUT /api/projects/acme'] : [],
    );
  });

  it('creates the project with a domain still being typed, in one click and one request', async () => {
    const user = userEvent.setup({ delay: null });
    const beta = project({ id: 'beta', name: 'Beta' });
    onCore = [beta];
    const fake = core();
    render(<App initial={[beta]} selected="beta" />);
    await user.type(screen.getByLabelText('Project name'), 'Acme');
    await user.type(screen.getByLabelText('Their live domains or URLs'), 'shop.acme.test');
    await user.click(screen.getByRole('button', { name: 'Create project' }));
    expect(await screen.findByText('Step 2 of 6')).toBeInTheDocument();
    const made = fake.calls.filter((c) => c.method === 'POST' && c.path === '/api/projects');
    expect(made.map((c) => c.body)).toEqual([
      { project: { id: 'acme', name: 'Acme', domains: ['shop.acme.test'] } },
    ]);
  });

  it('the infrastructure step keeps its open tiles and typed namespaces after Back, then Continue', async () => {
    const user = userEvent.setup({ delay: null });
    const beta = project({ id: 'beta', name: 'Beta' });
    onCore = [beta];
    core();
    render(<App initial={[beta]} selected="beta" />);
    await user.type(screen.getByLabelText('Project name'), 'Acme{Enter}');
    await user.click(await screen.findByRole('button', { name: 'Skip for now' }));
    await user.click(await screen.findByRole('button', { name: /^kubernetes/ }));
    await user.type(screen.getByLabelText('Kubernetes namespaces to watch'), 'shop, payments');
    // The last name is still being typed when Back is pressed.
    await user.click(screen.getByRole('button', { name: /Back/ }));
    await user.click(await screen.findByRole('button', { name: 'Skip for now' }));
    expect(await screen.findByText('Step 3 of 6')).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: /^kubernetes/ })).toHaveAttribute(
      'aria-pressed',
      'true',
    );
    expect(screen.getByRole('button', { name: 'Remove shop' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Remove payments' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /^aws/ })).toHaveAttribute('aria-pressed', 'false');
  });
});
