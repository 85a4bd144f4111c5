import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetConnection } from '../../core/connection';
import type { Project, ProjectScope } from '../../core/types';
import type { AppState } from '../../frame/AppContext';
import { TestApp, testProject } from '../../frame/testing';
import type { WatchRecord } from '../connectors/logic';
import { CloudWatch } from './CloudWatch';
import Screen from './index';
import { PlacementPicker } from './PlacementPicker';
import { fail, fakeCores, ok, type Call, type Route } from './testkit';

const NODE_SCOPE: ProjectScope = {
  core: { url: 'http://node.test', token: 'node-token' },
  projectParam: 'default',
};
const onNode = (watcher: Project['watcher']): Project => ({ ...testProject, watcher });
const NOW = Math.floor(Date.now() / 1000);

const CLOUD_OFF = { available: true, enabled: false, urls: [], alerts: [] };
const COMMANDS = {
  docker: 'docker run -e TOVRA_API_TOKEN=aaa tovra/core',
  helm: 'helm upgrade --install tovra-core tovra/tovra-core',
  api_token: 'aaa',
  review_token: 'bbb',
};
const CONNECTION = {
  url: 'http://node.test',
  api_token: 'node-token',
  review_token: 'node-review',
};

/** Answers every request a placement needs; `over` answers first. */
function cores(over: Route = () => undefined, world: { watches?: WatchRecord[] } = {}) {
  return fakeCores(async (c) => {
    const first = await over(c);
    if (first) return first;
    if (c.method === 'GET' && c.path.startsWith('/api/cloud/watch/')) return ok(CLOUD_OFF);
    if (c.method === 'GET' && c.path.startsWith('/api/nodes?')) return ok({ nodes: [] });
    if (c.method === 'GET' && c.path.startsWith('/api/watch/active'))
      return ok({ watches: world.watches ?? [] });
    if (c.path.startsWith('/api/nodes/deploy-commands')) return ok(COMMANDS);
    if (c.path === '/api/nodes/register') return ok({ id: 'node-7' });
    if (c.path === '/api/nodes/node-7/connection') return ok(CONNECTION);
    if (c.method === 'POST' && c.path === '/api/projects') return ok({});
    return undefined;
  });
}

const changes = (calls: Call[]) =>
  calls.filter((c) => c.method !== 'GET').map((c) => `${c.core} ${c.method} ${c.path}`);

beforeEach(() => forgetConnection());
afterEach(() => vi.unstubAllGlobals());

describe('placement picker', () => {
  it('hands "This computer" back at once, sending nothing', async () => {
    const { calls } = cores();
    const onChoice = vi.fn();
    render(
      <TestApp>
        <PlacementPicker project={testProject} onChoice={onChoice} />
      </TestApp>,
    );
    await screen.findByText('Watch from Tovra Cloud');
    const before = calls.length;
    await userEvent.click(screen.getByRole('button', { name: /^This computer/ }));
    expect(onChoice).toHaveBeenCalledWith({ kind: 'local' });
    expect(calls.length).toBe(before);
    expect(screen.queryByText(/Tovra will then depend on/)).toBeNull();
  });

  it('registers a self-deployed core and gives it the project as "default" before handing it back', async () => {
    const { calls } = cores();
    const onChoice = vi.fn();
    render(
      <TestApp>
        <PlacementPicker project={testProject} onChoice={onChoice} />
      </TestApp>,
    );
    await userEvent.click(screen.getByRole('button', { name: /^Your instance or cluster/ }));
    await screen.findByText(COMMANDS.docker);
    expect(
      screen.getByText(/Tovra will then depend on Acme's own infrastructure\./),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Kubernetes (Helm)' }));
    expect(screen.getByText(COMMANDS.helm)).toBeInTheDocument();
    const connect = screen.getByRole('button', { name: 'Connect to it' });
    expect(connect).toBeDisabled();
    await userEvent.type(
      screen.getByLabelText('Where the core answers'),
      ' https://tovra.acme.test ',
    );
    await userEvent.click(connect);

    await waitFor(() => expect(onChoice).toHaveBeenCalled());
    expect(onChoice).toHaveBeenCalledWith({
      kind: 'self_deployed',
      node_id: 'node-7',
      remote: { url: 'http://node.test', token: 'node-token', reviewToken: 'node-review' },
    });
    const register = calls.find((c) => c.path === '/api/nodes/register')!;
    expect(register).toMatchObject({
      core: 'local',
      body: {
        project_id: 'acme',
        url: 'https://tovra.acme.test',
        api_token: 'aaa',
        review_token: 'bbb',
        name: 'https://tovra.acme.test',
      },
    });
    const placed = calls.find((c) => c.method === 'POST' && c.path === '/api/projects')!;
    expect(placed.core).toBe('node.test');
    expect(placed.body).toEqual({
      project: { ...testProject, id: 'default', watcher: { kind: 'local', node_id: null } },
    });
  });

  it('hands back nothing when the new node cannot take the project', async () => {
    cores((c) =>
      c.core === 'node.test' ? fail(503, 'The node core is still starting.') : undefined,
    );
    const onChoice = vi.fn();
    render(
      <TestApp>
        <PlacementPicker project={testProject} onChoice={onChoice} />
      </TestApp>,
    );
    await userEvent.click(screen.getByRole('button', { name: /^Your instance or cluster/ }));
    await userEvent.type(
      await screen.findByLabelText('Where the core answers'),
      'http://127.0.0.1:8000',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Connect to it' }));
    expect(
      await screen.findByText('Could not reach the new watcher: The node core is still starting.'),
    ).toBeInTheDocument();
    expect(onChoice).not.toHaveBeenCalled();
  });

  it('shows only the error when the deploy commands cannot be fetched', async () => {
    cores((c) =>
      c.path.startsWith('/api/nodes/deploy-commands')
        ? fail(404, 'Project acme not found.')
        : undefined,
    );
    render(
      <TestApp>
        <PlacementPicker project={testProject} onChoice={vi.fn()} />
      </TestApp>,
    );
    await userEvent.click(screen.getByRole('button', { name: /^Your instance or cluster/ }));
    expect(await screen.findByText('Project acme not found.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Connect to it' })).toBeNull();
  });
});

const watch = (id: string, extra: Partial<WatchRecord> = {}): WatchRecord => ({
  watch_id: id,
  connector: 'aws',
  target: `i-${id}`,
  interval: 60,
  status: 'healthy',
  ...extra,
});

function page(app: Partial<AppState>, route: Route, world: { watches?: WatchRecord[] } = {}) {
  const core = cores(route, world);
  const toast = vi.fn();
  const refreshProjects = vi.fn(async () => [testProject]);
  render(
    <TestApp app={{ toast, refreshProjects, ...app }}>
      <Screen />
    </TestApp>,
  );
  return { ...core, toast, refreshProjects };
}

describe('watchers page', () => {
  it('names the node the project runs on, or its placement kind when the node is not listed', async () => {
    const nodes = {
      nodes: [
        {
          id: 'n1',
          name: 'srv.acme.test',
          kind: 'ssh',
          strategy: 'docker',
          version: '3.1.0',
          last_seen: NOW - 120,
          status: 'online',
        },
        {
          id: 'n2',
          name: 'https://core.acme.test',
          kind: 'self_deployed',
          url: 'https://core.acme.test',
          last_seen: null,
          status: 'offline',
          error: 'No answer from https://core.acme.test.',
        },
      ],
    };
    page({ project: onNode({ kind: 'ssh', node_id: 'n1' }), scope: NODE_SCOPE }, (c) =>
      c.path.startsWith('/api/nodes?') ? ok(nodes) : undefined,
    );
    const sub = await screen.findByText('Runs on:');
    await waitFor(() => expect(sub).toHaveTextContent('Runs on: srv.acme.test'));
    const card = screen.getByRole('region', { name: 'Nodes' });
    expect(within(card).getByText('ssh · docker · v3.1.0 · seen 2m ago')).toBeInTheDocument();
    expect(
      within(card).getByText('self_deployed · https://core.acme.test · v? · seen never'),
    ).toBeInTheDocument();
    expect(within(card).getByText('No answer from https://core.acme.test.')).toBeInTheDocument();
    expect(within(card).getByRole('img', { name: 'offline' })).toHaveClass('w-dot-offline');
  });

  it('says the placement kind for a node the list does not have', async () => {
    page(
      { project: onNode({ kind: 'self_deployed', node_id: 'gone' }), scope: NODE_SCOPE },
      () => undefined,
    );
    await screen.findByText('No active watches');
    expect(screen.getByText('Runs on:')).toHaveTextContent('Runs on: self_deployed');
  });

  it('shows why the watches did not load, with nothing loaded', async () => {
    page({}, (c) =>
      c.path.startsWith('/api/watch/active') ? fail(502, 'Bad gateway') : undefined,
    );
    expect(await screen.findByText('Could not load watches: Bad gateway')).toBeInTheDocument();
  });

  it('a malformed watch list costs the table its data, not the page', async () => {
    page({}, (c) =>
      c.path.startsWith('/api/watch/active') ? ok({ watches: [{ watch_id: 7 }] }) : undefined,
    );
    expect(
      await screen.findByText(
        /^Could not load watches: Unexpected answer from the core: watches\[0\]/,
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Move watcher' })).toBeInTheDocument();
  });

  it('pauses, resumes and stops watches on the core that watches the project; a failure toasts the message alone', async () => {
    const { calls, toast } = page(
      { project: onNode({ kind: 'ssh', node_id: 'n1' }), scope: NODE_SCOPE },
      (c) =>
        c.method === 'DELETE'
          ? fail(409, 'Already stopped.')
          : c.method === 'POST'
            ? ok()
            : undefined,
      { watches: [watch('a'), watch('b', { status: 'paused' })] },
    );
    const rows = await screen.findAllByRole('row');
    await userEvent.click(within(rows[1]!).getByRole('button', { name: 'Pause or resume' }));
    await waitFor(() => expect(changes(calls)).toHaveLength(1));
    await userEvent.click(within(rows[2]!).getByRole('button', { name: 'Pause or resume' }));
    await waitFor(() => expect(changes(calls)).toHaveLength(2));
    await userEvent.click(within(rows[1]!).getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Already stopped.', 'error'));
    expect(changes(calls)).toEqual([
      'node.test POST /api/connectors/aws/watch/pause?project_id=default',
      'node.test POST /api/connectors/aws/watch/resume?project_id=default',
      'node.test DELETE /api/connectors/aws/watch?watch_id=a&project_id=default',
    ]);
    expect(within(rows[1]!).getByRole('link', { name: 'aws' })).toHaveAttribute(
      'href',
      '#/connectors/aws',
    );
  });

  it("moves the watcher home: the node's watches stopped, the placement saved and the project activated here", async () => {
    const { calls, toast, refreshProjects } = page(
      { project: onNode({ kind: 'ssh', node_id: 'n1' }), scope: NODE_SCOPE },
      (c) => (c.method !== 'GET' ? ok() : undefined),
      { watches: [watch('a'), watch('b')] },
    );
    await screen.findAllByRole('row');
    await userEvent.click(screen.getByRole('button', { name: 'Move watcher' }));
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: /^This computer/ }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Watcher placement updated', 'ok'));
    expect(changes(calls)).toEqual([
      'node.test DELETE /api/connectors/aws/watch?watch_id=a&project_id=default',
      'node.test DELETE /api/connectors/aws/watch?watch_id=b&project_id=default',
      'local PUT /api/projects/acme',
      'local POST /api/projects/acme/activate',
    ]);
    expect(calls.find((c) => c.method === 'PUT')!.body).toEqual({
      project: { watcher: { kind: 'local', node_id: null } },
    });
    expect(refreshProjects).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Move watcher' })).toBeInTheDocument();
  });

  it('keeps the picker open and the watches stopped when saving the placement fails', async () => {
    const { calls, toast, refreshProjects } = page(
      {},
      (c) =>
        c.method === 'PUT'
          ? fail(422, 'project.watcher: Unknown node')
          : c.method === 'DELETE'
            ? ok()
            : undefined,
      { watches: [watch('a')] },
    );
    await screen.findAllByRole('row');
    await userEvent.click(screen.getByRole('button', { name: 'Move watcher' }));
    await userEvent.click(screen.getByRole('button', { name: /^This computer/ }));
    await waitFor(() =>
      expect(toast).toHaveBeenCalledWith('project.watcher: Unknown node', 'error'),
    );
    expect(changes(calls)).toEqual([
      'local DELETE /api/connectors/aws/watch?watch_id=a&project_id=acme',
      'local PUT /api/projects/acme',
    ]);
    expect(refreshProjects).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
  });
});

describe('cloud watch', () => {
  function renderCloud(state: unknown, route: Route = () => undefined, compact = false) {
    let current = state;
    const core = fakeCores(async (c) => {
      const first = await route(c);
      if (first) return first;
      if (c.method === 'GET') return ok(current);
      if (c.method === 'POST') {
        current = { ...(current as object), enabled: (c.body as { enabled: boolean }).enabled };
        return ok({});
      }
      return undefined;
    });
    render(
      <TestApp>
        <CloudWatch project={testProject} compact={compact} />
      </TestApp>,
    );
    return core;
  }

  it('says what it checks, how old the heartbeat is, and which alerts are raised', async () => {
    renderCloud({
      available: true,
      enabled: true,
      urls: [],
      last_heartbeat: Math.floor(Date.now() / 1000) - 75,
      alerts: [
        { id: '1', kind: 'core_silent', detail: 'No heartbeat' },
        { id: '2', kind: 'site_down', detail: 'https://shop.acme.test' },
      ],
    });
    expect(
      await screen.findByText(
        'Checking no sites (add domains to the project) · last heartbeat 1 min ago',
      ),
    ).toBeInTheDocument();
    const alerts = screen.getAllByRole('alert').map((a) => a.textContent);
    expect(alerts).toEqual([
      'The watcher stopped reporting',
      'Not answering: https://shop.acme.test',
    ]);
    expect(screen.getByRole('checkbox', { name: 'Watch Acme from Tovra Cloud' })).toBeChecked();
  });

  it('turns on with the typed webhook, then saves a new webhook on its own', async () => {
    const { calls } = renderCloud({ ...CLOUD_OFF, urls: ['https://shop.acme.test'] });
    await userEvent.click(
      await screen.findByRole('checkbox', { name: 'Watch Acme from Tovra Cloud' }),
    );
    await screen.findByText(/^Checking https:\/\/shop\.acme\.test · last heartbeat not yet$/);
    const save = screen.getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();
    await userEvent.type(
      screen.getByLabelText('Send alerts to Slack (optional webhook URL)'),
      '  https://hooks.slack.com/services/T0/B0/x ',
    );
    await userEvent.click(save);
    await waitFor(() => expect(calls.filter((c) => c.method === 'POST')).toHaveLength(2));
    expect(calls.filter((c) => c.method === 'POST').map((c) => c.body)).toEqual([
      { enabled: true },
      { enabled: true, webhook: 'https://hooks.slack.com/services/T0/B0/x' },
    ]);
    await waitFor(() =>
      expect(screen.getByLabelText('Send alerts to Slack (optional webhook URL)')).toHaveValue(''),
    );
  });

  it('shows a failed change under the section', async () => {
    renderCloud(CLOUD_OFF, (c) =>
      c.method === 'POST' ? fail(409, 'Needs the hosted models.') : undefined,
    );
    await userEvent.click(
      await screen.findByRole('checkbox', { name: 'Watch Acme from Tovra Cloud' }),
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Needs the hosted models.');
    expect(screen.getByRole('checkbox', { name: 'Watch Acme from Tovra Cloud' })).not.toBeChecked();
  });

  it.each<[string, unknown, Route, RegExp]>([
    [
      'without the hosted service',
      { ...CLOUD_OFF, available: false },
      () => undefined,
      /needs Tovra's hosted models/,
    ],
    [
      'when the state cannot be fetched',
      null,
      () => fail(500, 'Internal error'),
      /^Internal error$/,
    ],
  ])('%s says so in one line', async (_what, state, route, text) => {
    renderCloud(state, route);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
  });
});
