import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { ConnectorRecord } from '../connectors/catalog/types';
import { fakeCore, LOCAL_SCOPE, project, renderInApp, type Route } from '../project/testkit';
import { CodeStep } from './CodeStep';
import { InfraStep } from './InfraStep';
import type { MachineApi } from './machineCheck';
import { MapStep } from './MapStep';
import type { MapApi } from './mapRun';
import { ProjectStep } from './ProjectStep';
import { ScopeStep } from './ScopeStep';
import { WatcherStep } from './WatcherStep';
import { WelcomeStep } from './WelcomeStep';
import { deferred } from '../../testing/deferred';

// These flows type and click a lot; a loaded machine needs more than the default 5 s.
vi.setConfig({ testTimeout: 20_000 });

// The placement picker is the watchers page's; here it only has to hand a choice back.
vi.mock('../watchers/PlacementPicker', () => ({
  PlacementPicker: ({ onChoice }: { onChoice(c: { kind: string }): void }) => (
    <button type="button" onClick={() => onChoice({ kind: 'local' })}>
      Pick this computer
    </button>
  ),
}));

const primary = (name: string | RegExp) => screen.getByRole('button', { name });

describe('machine check', () => {
  const model = {
    provider: 'kimi',
    model: 'k2',
    role: 'chat',
    configured: true,
    key_env: 'KIMI_API_KEY',
  };

  it('"Set up a project" waits for every check, then goes on', async () => {
    const inference = deferred<{ models: (typeof model)[]; runtime_ready: boolean }>();
    const api: MachineApi = {
      health: async () => ({ version: '3.1.0' }),
      connectors: async () => ({ connectors: [1, 2] }),
      inference: () => inference.promise,
    };
    const onNext = vi.fn();
    renderInApp(<WelcomeStep onNext={onNext} api={api} />);
    expect(await screen.findByText('2 connector types available')).toBeInTheDocument();
    expect(screen.getByText('Checking…')).toBeInTheDocument();
    expect(primary('Set up a project')).toBeDisabled();
    await act(async () => inference.resolve({ models: [model], runtime_ready: true }));
    expect(screen.queryByText('Checking…')).toBeNull();
    expect(
      screen.getByText('Kimi k2 is configured for summaries, chat and the code map'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Check again' })).toBeNull();
    await userEvent.setup({ delay: null }).click(primary('Set up a project'));
    expect(onNext).toHaveBeenCalled();
  });

  it('a missing key leaves the way open with a note', async () => {
    renderInApp(
      <WelcomeStep
        onNext={vi.fn()}
        api={{
          health: async () => ({ version: '3.1.0' }),
          connectors: async () => ({ connectors: [] }),
          inference: async () => ({
            models: [{ ...model, configured: false }],
            runtime_ready: true,
          }),
        }}
      />,
    );
    expect(
      await screen.findByText(
        'Set KIMI_API_KEY; until then summaries, chat and the code map will not run.',
      ),
    ).toBeInTheDocument();
    expect(
      screen.getByText(
        'You can continue; features that need a missing key will say so when you use them.',
      ),
    ).toBeInTheDocument();
    expect(primary('Set up a project')).toBeEnabled();
    expect(primary('Check again')).toBeInTheDocument();
  });

  it('an unreachable core blocks until "Check again" succeeds', async () => {
    const user = userEvent.setup({ delay: null });
    let up = false;
    renderInApp(
      <WelcomeStep
        onNext={vi.fn()}
        api={{
          health: async () => {
            if (!up) throw new Error('The Tovra core is not reachable.');
            return { version: '3.1.0' };
          },
          connectors: async () => ({ connectors: [] }),
          inference: async () => ({ models: [], runtime_ready: true }),
        }}
      />,
    );
    expect(await screen.findByText('Cannot reach the Tovra core')).toBeInTheDocument();
    expect(screen.getByText('The Tovra core is not reachable.')).toBeInTheDocument();
    expect(screen.queryByText(/You can continue/)).toBeNull();
    expect(primary('Set up a project')).toBeDisabled();
    up = true;
    await user.click(primary('Check again'));
    expect(await screen.findByText('Tovra core 3.1.0 is running')).toBeInTheDocument();
    await waitFor(() => expect(primary('Set up a project')).toBeEnabled());
    expect(screen.queryByText('Cannot reach the Tovra core')).toBeNull();
  });
});

describe('project step', () => {
  it('keeps "Create project" off for a blank name and previews the sidebar', async () => {
    const user = userEvent.setup({ delay: null });
    renderInApp(<ProjectStep onCreated={vi.fn()} />, { projects: [] });
    const preview = screen.getByRole('complementary', { name: 'Preview' });
    expect(within(preview).getByText('··')).toBeInTheDocument();
    expect(within(preview).getByText('Project name')).toBeInTheDocument();
    expect(within(preview).getByText('none yet')).toBeInTheDocument();
    expect(primary('Create project')).toBeDisabled();
    await user.type(screen.getByLabelText('Project name'), '   ');
    expect(primary('Create project')).toBeDisabled();
    await user.type(screen.getByLabelText('Project name'), 'acme storefront eu');
    await user.type(screen.getByLabelText('Their live domains or URLs'), 'a.test b.test{Enter}');
    expect(within(preview).getByText('AS')).toBeInTheDocument();
    expect(within(preview).getByText('acme-storefront-eu')).toBeInTheDocument();
    expect(within(preview).getByText('2')).toBeInTheDocument();
    expect(primary('Create project')).toBeEnabled();
  });

  it.each([
    [
      'Default',
      [],
      `"default" is reserved for this computer's own credentials. Pick another name.`,
    ],
    ['ACME!', ['acme'], 'A project called acme already exists'],
  ])('refuses %j without asking the core', async (name, ids, message) => {
    const user = userEvent.setup({ delay: null });
    const core = fakeCore(() => undefined);
    renderInApp(<ProjectStep onCreated={vi.fn()} />, {
      projects: ids.map((id) => project({ id })),
    });
    await user.type(screen.getByLabelText('Project name'), name);
    await user.click(primary('Create project'));
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(core.calls).toEqual([]);
    await user.type(screen.getByLabelText('Project name'), 'x');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('creates on Enter with the name as typed, then selects the project and moves on', async () => {
    const user = userEvent.setup({ delay: null });
    const created = project({ id: 'acme-shop', name: ' Acme shop', domains: ['shop.test'] });
    const core = fakeCore(() => ({ status: 201, body: { project: created } }));
    const onCreated = vi.fn();
    const { app } = renderInApp(<ProjectStep onCreated={onCreated} />, { projects: [] });
    await user.type(screen.getByLabelText('Their live domains or URLs'), 'shop.test');
    await user.type(screen.getByLabelText('Project name'), ' Acme shop{Enter}');
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(created));
    expect(core.calls).toEqual([
      {
        method: 'POST',
        core: 'local',
        path: '/api/projects',
        body: { project: { id: 'acme-shop', name: ' Acme shop', domains: ['shop.test'] } },
      },
    ]);
    expect(app.refreshProjects).toHaveBeenCalled();
    expect(app.selectProject).toHaveBeenCalledWith('acme-shop');
  });

  it("shows the core's refusal and keeps the input", async () => {
    const user = userEvent.setup({ delay: null });
    fakeCore(() => ({ status: 409, body: { message: 'A project called acme already exists.' } }));
    const onCreated = vi.fn();
    renderInApp(<ProjectStep onCreated={onCreated} />, { projects: [] });
    await user.type(screen.getByLabelText('Project name'), 'Acme');
    await user.click(primary('Create project'));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'A project called acme already exists.',
    );
    expect(screen.getByLabelText('Project name')).toHaveValue('Acme');
    expect(primary('Create project')).toBeEnabled();
    expect(onCreated).not.toHaveBeenCalled();
  });
});

function record(
  id: string,
  name: string,
  category: string,
  status = 'unconfigured',
): ConnectorRecord {
  return {
    id,
    name,
    category,
    status,
    description: `${name} things.`,
    color: '#123456',
    auth_fields: [{ key: 'token', label: 'Token', type: 'password', required: true }],
    read_capabilities: [],
    write_capabilities: [],
    supports_watch: true,
  };
}

/** The new project's core: scoped connector requests plus whatever the test adds. */
function stepCore(records: ConnectorRecord[], more: Route = () => undefined) {
  return fakeCore(async (c) => {
    if (c.method === 'GET' && c.path === '/api/connectors?project_id=acme')
      return { body: { connectors: records } };
    return more(c);
  });
}

describe('code step', () => {
  it('reads "Skip for now" with no repositories and saves the list with its note', async () => {
    const user = userEvent.setup({ delay: null });
    const core = stepCore(
      [record('github', 'GitHub', 'cicd'), record('gitlab', 'GitLab', 'cicd')],
      (c) =>
        c.method === 'PUT'
          ? { body: { project: project({ repos: ['acme/a', 'acme/b'] }) } }
          : undefined,
    );
    const onDone = vi.fn();
    renderInApp(<CodeStep project={project()} onDone={onDone} />);
    expect(primary('Skip for now')).toBeEnabled();
    expect(screen.getByText('You can add repositories later')).toBeInTheDocument();
    expect(await screen.findByLabelText('Token *')).toBeInTheDocument();
    expect(screen.getByRole('radio', { name: /GitHub/ })).toHaveAttribute('aria-checked', 'true');
    await user.type(screen.getByLabelText('Repositories for this project'), 'acme/a acme/b{Enter}');
    expect(screen.queryByText('You can add repositories later')).toBeNull();
    await user.click(primary('Continue with 2'));
    await waitFor(() =>
      expect(onDone).toHaveBeenCalledWith(
        '2 repositories',
        project({ repos: ['acme/a', 'acme/b'] }),
      ),
    );
    expect(core.of('PUT', '/api/projects/acme')[0]!.body).toEqual({
      project: { repos: ['acme/a', 'acme/b'] },
    });
    // Not connected: nothing is checked against the host.
    expect(core.calls.some((c) => c.path.includes('check-repo'))).toBe(false);
  });

  it('checks each repository once on a connected host, takes the canonical form and lists failures', async () => {
    const user = userEvent.setup({ delay: null });
    const core = stepCore(
      [record('github', 'GitHub', 'cicd', 'connected'), record('gitlab', 'GitLab', 'cicd')],
      (c) => {
        if (c.path === '/api/connectors/github/resources?project_id=acme')
          return {
            body: { resources: [{ id: 'acme/shop', state: 'private', description: 'The shop' }] },
          };
        if (c.path.startsWith('/api/connectors/github/check-repo')) {
          const repo = new URL(c.path, 'http://x').searchParams.get('repo');
          if (repo === 'Acme/Shop') return { body: { ok: true, repo: 'acme/shop' } };
          if (repo === 'acme/gone')
            return { body: { ok: false, reason: 'acme/gone was not found.' } };
          if (repo === 'acme/flaky') return { status: 503, body: { message: 'busy' } };
          return { body: { ok: true } };
        }
        return undefined;
      },
    );
    renderInApp(<CodeStep project={project({ repos: ['Acme/Shop'] })} onDone={vi.fn()} />);
    await user.type(
      await screen.findByLabelText('Repositories for this project'),
      'acme/gone acme/flaky acme/shop{Enter}',
    );

    const alerts = await screen.findByRole('alert');
    await waitFor(() => expect(within(alerts).getAllByRole('listitem')).toHaveLength(2));
    expect(alerts).toHaveTextContent('acme/gone acme/gone was not found.');
    expect(alerts).toHaveTextContent('acme/flaky Could not check this repository right now.');
    expect(screen.getByRole('button', { name: 'Remove acme/shop' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Remove Acme/Shop' })).toBeNull();
    const checks = core.calls.filter((c) => c.path.includes('check-repo')).map((c) => c.path);
    // Local, unscoped, each once; the canonical form, counted as checked, is never asked for.
    expect(checks.sort()).toEqual([
      '/api/connectors/github/check-repo?repo=Acme/Shop',
      '/api/connectors/github/check-repo?repo=acme/flaky',
      '/api/connectors/github/check-repo?repo=acme/gone',
    ]);
    expect(primary('Continue with 3')).toBeEnabled();

    // The picker shows the listed one ticked; pressing it takes it out.
    const row = await screen.findByRole('button', { name: /^acme\/shop/ });
    expect(row).toHaveAttribute('aria-pressed', 'true');
    await user.click(row);
    expect(screen.queryByRole('button', { name: 'Remove acme/shop' })).toBeNull();
    expect(primary('Continue with 2')).toBeEnabled();
  });

  it('says what the picker could not list, and keeps the step on a failed save', async () => {
    const user = userEvent.setup({ delay: null });
    stepCore([record('github', 'GitHub', 'cicd', 'connected')], (c) => {
      if (c.path.startsWith('/api/connectors/github/resources'))
        return { body: { resources: [], error: 'The token lacks the repo scope.' } };
      if (c.method === 'PUT')
        return {
          status: 422,
          body: { message: 'project.repos.0: "x" is not in the form owner/repo' },
        };
      return undefined;
    });
    const onDone = vi.fn();
    renderInApp(<CodeStep project={project()} onDone={onDone} />);
    expect(await screen.findByText('The token lacks the repo scope.')).toBeInTheDocument();
    await user.click(primary('Skip for now'));
    expect(
      await screen.findByText('project.repos.0: "x" is not in the form owner/repo'),
    ).toBeInTheDocument();
    expect(primary('Skip for now')).toBeEnabled();
    expect(onDone).not.toHaveBeenCalled();
  });
});

describe('infrastructure step', () => {
  const records = [
    record('aws', 'AWS', 'infrastructure'),
    record('kubernetes', 'Kubernetes', 'infrastructure'),
    record('sentry', 'Sentry', 'monitoring', 'connected'),
    record('github', 'GitHub', 'cicd', 'connected'),
    record('snyk', 'Snyk', 'security', 'connected'),
  ];

  it('counts the connected providers of this step and notes their names', async () => {
    const user = userEvent.setup({ delay: null });
    const core = stepCore(records);
    const onDone = vi.fn();
    renderInApp(<InfraStep project={project({ name: 'Acme' })} onDone={onDone} />);
    expect(await screen.findByRole('button', { name: /Sentry/ })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /GitHub/ })).toBeNull();
    expect(screen.queryByLabelText('Kubernetes namespaces to watch')).toBeNull();
    await user.click(primary('Continue with 1 connected'));
    expect(onDone).toHaveBeenCalledWith('Sentry', undefined);
    expect(core.calls.some((c) => c.method === 'PUT')).toBe(false);
  });

  it('with nothing connected reads "Continue" and notes so', async () => {
    const user = userEvent.setup({ delay: null });
    stepCore([record('aws', 'AWS', 'infrastructure')]);
    const onDone = vi.fn();
    renderInApp(<InfraStep project={project()} onDone={onDone} />);
    await screen.findByRole('button', { name: /AWS/ });
    expect(
      screen.getByText('Nothing connected yet; Tovra can only probe the domains'),
    ).toBeInTheDocument();
    await user.click(primary('Continue'));
    expect(onDone).toHaveBeenCalledWith('Nothing connected', undefined);
  });

  it('opening Kubernetes asks for namespaces, which are saved first', async () => {
    const user = userEvent.setup({ delay: null });
    const saved = project({ namespaces: ['shop', 'pay'] });
    const core = stepCore(records, (c) =>
      c.method === 'PUT' ? { body: { project: saved } } : undefined,
    );
    const onDone = vi.fn();
    renderInApp(<InfraStep project={project({ namespaces: ['shop'] })} onDone={onDone} />);
    const tile = await screen.findByRole('button', { name: /Kubernetes/ });
    await user.click(tile);
    expect(tile).toHaveAttribute('aria-expanded', 'true');
    expect(
      screen.getByText('Kubernetes things.', { selector: '.credform-desc' }),
    ).toBeInTheDocument();
    await user.type(screen.getByLabelText('Kubernetes namespaces to watch'), 'pay{Enter}');
    await user.click(primary('Continue with 1 connected'));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith('Sentry', saved));
    expect(core.of('PUT', '/api/projects/acme')[0]!.body).toEqual({
      project: { namespaces: ['shop', 'pay'] },
    });
  });

  it('waits for the new project before listing anything', () => {
    const core = stepCore(records);
    renderInApp(<InfraStep project={project()} onDone={vi.fn()} />, {
      scope: LOCAL_SCOPE('older'),
    });
    expect(core.calls).toEqual([]);
    expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();
  });
});

describe('watcher step', () => {
  it('"Start watching" needs a placement; "Change" discards it', async () => {
    const user = userEvent.setup({ delay: null });
    const onPlacement = vi.fn();
    const onDone = vi.fn();
    const view = renderInApp(
      <WatcherStep
        project={project()}
        placement={undefined}
        onPlacement={onPlacement}
        onDone={onDone}
      />,
    );
    expect(primary('Start watching')).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Pick this computer' }));
    expect(onPlacement).toHaveBeenCalledWith({ kind: 'local' });

    view.rerender(
      <WatcherStep
        project={project()}
        placement={{ kind: 'ssh', node_id: 'n1' }}
        onPlacement={onPlacement}
        onDone={onDone}
      />,
    );
    expect(screen.getByText('The watcher will run on your server')).toBeInTheDocument();
    expect(screen.getByText('It is installed and reachable.')).toBeInTheDocument();
    await user.click(primary('Start watching'));
    expect(onDone).toHaveBeenCalledWith('Server over SSH');
    await user.click(primary('Change'));
    expect(onPlacement).toHaveBeenLastCalledWith(undefined);
  });
});

describe('map step', () => {
  function api(over: Partial<MapApi> = {}): MapApi {
    return {
      savePlacement: vi.fn(async () => undefined),
      syncCredentials: vi.fn(async () => undefined),
      activate: vi.fn(async () => ({ started: [1], skipped: [] })),
      discover: vi.fn(async () => ({
        nodes: [{ id: 'a', kind: 'k8s_deployment', name: 'shop' }],
        edges: [],
        summary: 'One shop.',
        errors: new Map([['aws', 'AccessDenied']]),
      })),
      scan: vi.fn(async () => undefined),
      ...over,
    };
  }

  it('"Continue" waits for the map, and the step shows what was found', async () => {
    const user = userEvent.setup({ delay: null });
    const discovery = deferred<Awaited<ReturnType<MapApi['discover']>>>();
    const onDone = vi.fn();
    renderInApp(
      <MapStep
        project={project({ name: 'Acme' })}
        placement={{ kind: 'local' }}
        target={{ projectParam: 'acme' }}
        onDone={onDone}
        api={api({ discover: () => discovery.promise })}
      />,
    );
    expect(
      screen.getByRole('heading', { name: 'Mapping your infrastructure' }),
    ).toBeInTheDocument();
    expect(await screen.findByText('1 watching')).toBeInTheDocument();
    expect(primary('Continue')).toBeDisabled();
    expect(screen.queryByRole('button', { name: /Back/ })).toBeNull();
    await act(async () =>
      discovery.resolve({
        nodes: [{ id: 'a', kind: 'k8s_deployment', name: 'shop' }],
        edges: [],
        summary: 'One shop.',
        errors: new Map([['aws', 'AccessDenied']]),
      }),
    );
    expect(screen.getByRole('heading', { name: 'Found 1 component in Acme' })).toBeInTheDocument();
    expect(screen.getByText('k8s deployment · shop')).toBeInTheDocument();
    expect(screen.getByText('aws: AccessDenied')).toBeInTheDocument();
    expect(await screen.findByText('No repositories connected')).toBeInTheDocument();
    await user.click(primary('Continue'));
    expect(onDone).toHaveBeenCalledWith('Discovered');
  });

  it('a failed activation offers "Try again", which runs everything again', async () => {
    const user = userEvent.setup({ delay: null });
    let fail = true;
    const a = api({
      activate: vi.fn(async () => {
        if (fail) throw new Error('Redis refused the connection.');
        return { started: [], skipped: [] };
      }),
      discover: vi.fn(async () => ({ nodes: [], edges: [], errors: new Map() })),
    });
    renderInApp(
      <MapStep
        project={project({ name: 'Acme' })}
        placement={{ kind: 'local' }}
        target={{ projectParam: 'acme' }}
        onDone={vi.fn()}
        api={a}
      />,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Redis refused the connection.');
    expect(primary('Continue')).toBeDisabled();
    fail = false;
    await user.click(primary('Try again'));
    expect(await screen.findByRole('heading', { name: 'Acme is set up' })).toBeInTheDocument();
    expect(a.savePlacement).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(
      screen.getByText(
        'Nothing was discovered because no infrastructure is connected yet. Add connectors from the dashboard and Tovra will map them.',
      ),
    ).toBeInTheDocument();
    expect(primary('Continue')).toBeEnabled();
  });
});

describe('map step against a core', () => {
  it('places and activates on the watching core, and names a malformed discovery answer', async () => {
    const core = fakeCore((c) => {
      if (c.method === 'PUT') return { body: { project: project() } };
      if (c.path === '/api/nodes/n1/sync-credentials') return { body: {} };
      if (c.path === '/api/projects/default/activate')
        return { body: { started: [], skipped: [] } };
      if (c.path.startsWith('/api/topology/discover'))
        return { body: { snapshot: { nodes: [{ kind: 'domain', name: 'x' }], edges: [] } } };
      return undefined;
    });
    const remote = { url: 'http://node.test', token: 'nt' };
    renderInApp(
      <MapStep
        project={project()}
        placement={{ kind: 'self_deployed', node_id: 'n1', remote }}
        target={{ core: remote, projectParam: 'default' }}
        onDone={vi.fn()}
      />,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Unexpected answer from the core: snapshot.nodes[0].id is missing',
    );
    expect(core.calls.map((c) => `${c.method} ${c.core} ${c.path}`)).toEqual([
      'PUT local /api/projects/acme',
      'POST local /api/nodes/n1/sync-credentials',
      'POST http://node.test /api/projects/default/activate',
      'POST http://node.test /api/topology/discover?project_id=default',
    ]);
    expect(core.calls[0]!.body).toEqual({
      project: { watcher: { kind: 'self_deployed', node_id: 'n1' } },
    });
    expect(primary('Continue')).toBeDisabled();
  });
});

describe('scope step', () => {
  const questions = [
    {
      id: 'a',
      kind: 'single',
      text: 'First?',
      why: 'w',
      options: [{ label: 'Yes', entities: [] }],
    },
    { id: 'b', kind: 'text', text: 'Second?', why: 'w', options: [] },
  ];

  it('changes its primary button with the interview, and saves on the last question', async () => {
    const user = userEvent.setup({ delay: null });
    const questionsAnswer = deferred<{ body: unknown }>();
    const save = deferred<{ body: unknown }>();
    const core = fakeCore((c) => {
      if (c.path.startsWith('/api/codemap')) return { body: { repos: [] } };
      if (c.path.endsWith('/questions')) return questionsAnswer.promise;
      if (c.path.endsWith('/answers')) return save.promise;
      return undefined;
    });
    const onFinish = vi.fn();
    renderInApp(
      <ScopeStep
        target={{ core: { url: 'http://node.test', token: 'nt' }, projectParam: 'default' }}
        onFinish={onFinish}
      />,
    );
    expect(await screen.findByText('Writing questions about your system…')).toBeInTheDocument();
    expect(primary('Open the dashboard')).toBeDisabled();
    await act(async () => questionsAnswer.resolve({ body: { status: 'ready', questions } }));
    expect(primary('Next')).toBeEnabled();
    expect(primary("Skip, I'll do this later")).toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: 'Yes' }));
    await user.click(primary('Next'));
    await user.click(primary('Save scope'));
    expect(primary('Saving…')).toBeDisabled();
    expect(screen.queryByRole('button', { name: "Skip, I'll do this later" })).toBeNull();
    await act(async () => save.resolve({ body: {} }));
    expect(onFinish).toHaveBeenCalledTimes(1);
    expect(core.calls.map((c) => `${c.core} ${c.path}`)).toEqual([
      'http://node.test /api/codemap?project_id=default',
      'http://node.test /api/projects/default/scope/questions',
      'http://node.test /api/projects/default/scope/answers',
    ]);
  });

  it('an interview that cannot start leaves "Open the dashboard" open', async () => {
    const user = userEvent.setup({ delay: null });
    fakeCore((c) =>
      c.path.startsWith('/api/codemap')
        ? { status: 500, body: { message: 'Code map broke.' } }
        : undefined,
    );
    const onFinish = vi.fn();
    renderInApp(<ScopeStep target={{ projectParam: 'acme' }} onFinish={onFinish} />);
    expect(await screen.findByText('Code map broke.')).toBeInTheDocument();
    await user.click(primary('Open the dashboard'));
    expect(onFinish).toHaveBeenCalled();
  });
});
