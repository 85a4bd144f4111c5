import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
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

  it("moves the watcher home after asking: the node's watches stopped, the placement saved and the project activated here", async () => {
    const { calls, toast, refreshProjects } = page(
      { project: onNode({ kind: 'ssh', node_id: 'n1' }), scope: NODE_SCOPE },
      (c) => (c.method !== 'GET' ? ok() : undefined),
      { watches: [watch('a'), watch('b')] },
    );
    await screen.findAllByRole('row');
    await userEvent.click(screen.getByRole('button', { name: 'Move watcher' }));
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: /^This computer/ }));
    const question = await screen.findByRole('alertdialog', {
      name: 'Move the watcher to this computer?',
    });
    expect(question).toHaveTextContent('This stops all 2 watches running on ssh.');
    expect(changes(calls)).toEqual([]);
    await userEvent.click(
      within(question).getByRole('button', { name: 'Stop 2 watches and move' }),
    );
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

  it('a declined move sends nothing and leaves the picker open', async () => {
    const { calls } = page({}, () => undefined, { watches: [watch('a')] });
    await screen.findAllByRole('row');
    await userEvent.click(screen.getByRole('button', { name: 'Move watcher' }));
    await userEvent.click(screen.getByRole('button', { name: /^This computer/ }));
    const question = await screen.findByRole('alertdialog');
    expect(question).toHaveTextContent('This stops 1 watch running on this computer.');
    expect(question).toHaveFocus();
    await userEvent.click(within(question).getByRole('button', { name: "Don't move" }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(changes(calls)).toEqual([]);
    expect(screen.getByRole('button', { name: /^This computer/ })).toBeInTheDocument();
  });
});

/**
 * A page over a core that keeps the project's placement: a successful PUT changes what the
 * projects list answers, as the real core does, and the page's project follows that list.
 */
function MovingPage({ start, core }: { start: Project; core: { saved: Project } }) {
  const [project, setProject] = useState(start);
  const scope = project.watcher?.kind === 'local' ? undefined : NODE_SCOPE;
  return (
    <TestApp
      app={{
        project,
        projects: [project],
        ...(scope ? { scope } : {}),
        toast: moveToast,
        refreshProjects: async () => {
          setProject(core.saved);
          return [core.saved];
        },
      }}
    >
      <Screen />
    </TestApp>
  );
}
const moveToast = vi.fn();

describe('a move that fails part-way', () => {
  type FailAt = 'save' | 'sync' | 'activate';
  const failing: Record<FailAt, (c: Call) => boolean> = {
    save: (c) => c.method === 'PUT',
    sync: (c) => c.path === '/api/nodes/node-7/sync-credentials',
    activate: (c) => c.path.endsWith('/activate'),
  };
  const told: Record<FailAt, RegExp> = {
    save: /^Saving the new placement failed on this computer's core; the placement is unchanged\. The watch it stopped stays stopped\. Refused\.$/,
    sync: /^The placement is saved, but handing the credentials to the new watcher failed on this computer's core\. The watch it stopped stays stopped\. Refused\.$/,
    activate:
      /^The placement is saved, but starting the watcher failed on the watcher at http:\/\/node\.test\. The watch it stopped stays stopped\. Refused\.$/,
  };
  const SELF = { kind: 'self_deployed', node_id: 'node-7' } as const;

  it.each<[string, FailAt, Project['watcher']]>([
    ['the same placement', 'save', SELF],
    ['the same placement', 'sync', SELF],
    ['the same placement', 'activate', SELF],
    ['another placement', 'save', { kind: 'local', node_id: null }],
    ['another placement', 'sync', { kind: 'local', node_id: null }],
    ['another placement', 'activate', { kind: 'local', node_id: null }],
  ])(
    'to %s, failing at %s: asks first, stops there, says where, shows what the core holds',
    async (_what, failAt, from) => {
      moveToast.mockReset();
      const start = onNode(from);
      const core = { saved: start };
      let nodeLoads = 0;
      const { calls } = cores(
        (c) => {
          if (c.method === 'GET' && c.path.startsWith('/api/nodes?')) {
            nodeLoads += 1;
            return ok({
              nodes: [
                {
                  id: 'node-7',
                  name: 'core.acme.test',
                  kind: 'self_deployed',
                  last_seen: null,
                  status: 'online',
                },
              ],
            });
          }
          if (c.method === 'GET' || c.path === '/api/nodes/register') return undefined;
          if (c.path === '/api/projects') return undefined;
          if (failing[failAt](c)) return fail(502, 'Refused.');
          if (c.method === 'PUT') {
            const watcher = (c.body as { project: { watcher: Project['watcher'] } }).project
              .watcher;
            core.saved = { ...core.saved, watcher };
          }
          return ok();
        },
        { watches: [watch('a')] },
      );
      render(<MovingPage start={start} core={core} />);
      await screen.findAllByRole('row');
      await waitFor(() => expect(nodeLoads).toBe(1));
      expect(screen.getByText('Runs on:')).toHaveTextContent(
        from?.kind === 'local' ? 'Runs on: this computer' : 'Runs on: core.acme.test',
      );

      await userEvent.click(screen.getByRole('button', { name: 'Move watcher' }));
      await userEvent.click(screen.getByRole('button', { name: /^Your instance or cluster/ }));
      await userEvent.type(
        await screen.findByLabelText('Where the core answers'),
        'http://127.0.0.1:8000',
      );
      await userEvent.click(screen.getByRole('button', { name: 'Connect to it' }));
      const question = await screen.findByRole('alertdialog', {
        name: 'Move the watcher to your instance or cluster?',
      });
      expect(question).toHaveTextContent('This stops 1 watch running on');
      const before = changes(calls);
      expect(before.some((c) => c.includes('DELETE') || c.includes('PUT'))).toBe(false);
      // The form that brought the node stays busy while the question is open.
      expect(screen.getByRole('button', { name: 'Connect to it' })).toBeDisabled();

      await userEvent.click(
        within(question).getByRole('button', { name: 'Stop 1 watch and move' }),
      );
      const line = await screen.findByText(told[failAt]);
      expect(line).toHaveAttribute('role', 'alert');
      expect(moveToast).toHaveBeenCalledWith(line.textContent, 'error');

      const watchCore = from?.kind === 'local' ? 'local' : 'node.test';
      const param = from?.kind === 'local' ? 'acme' : 'default';
      const sequence = [
        `${watchCore} DELETE /api/connectors/aws/watch?watch_id=a&project_id=${param}`,
        'local PUT /api/projects/acme',
        'local POST /api/nodes/node-7/sync-credentials',
        'node.test POST /api/projects/default/activate',
      ];
      const upTo = { save: 2, sync: 3, activate: 4 }[failAt];
      expect(changes(calls).slice(before.length)).toEqual(sequence.slice(0, upTo));

      // After the failure the page reloads the projects and the nodes, and shows what was saved.
      await waitFor(() => expect(nodeLoads).toBe(2));
      const saved = failAt === 'save' ? from : SELF;
      expect(core.saved.watcher).toEqual(saved);
      expect(screen.getByText('Runs on:')).toHaveTextContent(
        saved?.kind === 'local' ? 'Runs on: this computer' : 'Runs on: core.acme.test',
      );
      // The picker stays open for another try; nothing moved toasts success.
      expect(screen.getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
      expect(moveToast).not.toHaveBeenCalledWith('Watcher placement updated', 'ok');
    },
  );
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
