import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { testProject } from '../../frame/testing';
import { deferred } from '../../testing/deferred';
import { fakeCore, fakeShell, renderSettings, SETTINGS, type Call } from './testkit';

const SCOPE_AUTH = 'Bearer test-token';
const LOCAL_AUTH = 'Bearer local-token';

const ALERT_KEYS = ['slack_webhook', 'discord_webhook', 'pagerduty_key'];

/**
 * A core whose settings record lives in `state` and changes with each accepted save; like a
 * real core, it keeps a saved secret to itself and answers only a display form of it.
 */
function settingsCore(
  state: Record<string, unknown> = { ...SETTINGS },
  fail?: (c: Call) => boolean,
) {
  return fakeCore((call) => {
    if (fail?.(call)) return { status: 422, body: { message: 'Refused by the core' } };
    if (call.path !== '/api/settings') return undefined;
    if (call.method === 'POST') {
      for (const [key, value] of Object.entries(call.body as Record<string, unknown>)) {
        state[key] = ALERT_KEYS.includes(key) ? `…${String(value).slice(-4)}` : value;
      }
    }
    return { body: state };
  });
}

describe('settings screen', () => {
  it('opens "project" for the bare route and for an id that names no section', async () => {
    settingsCore();
    const view = renderSettings([]);
    const nav = screen.getByRole('navigation', { name: 'Settings sections' });
    const current = () => within(nav).getByRole('link', { current: 'page' });
    expect(current()).toHaveTextContent('Project');
    view.open(['no-such-section']);
    expect(current()).toHaveTextContent('Project');
    view.open(['alerts']);
    expect(current()).toHaveTextContent('Alerting');
    expect(current()).toHaveAttribute('href', '#/settings/alerts');
    expect(
      within(nav)
        .getAllByRole('link')
        .map((a) => a.textContent),
    ).toEqual([
      'Project',
      'Scope',
      'Watching',
      'Inference',
      'Ask Tovra',
      'Connect Claude',
      'Autonomy',
      'Alerting',
      'Notifications',
      'Updates',
      'About',
    ]);
    expect(screen.getByRole('heading', { level: 1, name: 'Settings' })).toBeInTheDocument();
    expect(
      screen.getByText('Preferences for this project and the core that watches it'),
    ).toBeInTheDocument();
    // This computer's notification choices live here too, not only the core's alerting.
    view.open(['notifications']);
    expect(screen.getByRole('heading', { level: 2, name: 'Notifications' })).toBeInTheDocument();
  });

  it('reads the settings record once on the scope core, without the project parameter', async () => {
    const core = settingsCore();
    const view = renderSettings(['watching']);
    await screen.findByRole('heading', { name: 'Watching' });
    view.open(['autonomy']);
    await screen.findByRole('heading', { name: 'Autonomy' });
    view.open(['alerts']);
    await screen.findByRole('heading', { name: 'Alerting' });
    const reads = core.to('GET', '/api/settings');
    expect(reads).toHaveLength(1);
    expect(reads[0]).toMatchObject({ project: null, headers: { Authorization: SCOPE_AUTH } });
  });

  it.each([['watching'], ['autonomy'], ['alerts']])(
    'a failed read shows the failure with "Try again" in %s, which reads again',
    async (section) => {
      let fail = true;
      const core = fakeCore((call) =>
        call.path === '/api/settings'
          ? fail
            ? { status: 500, body: { message: 'settings store is locked' } }
            : { body: SETTINGS }
          : undefined,
      );
      renderSettings([section]);
      const alert = await screen.findByRole('alert');
      expect(alert).toHaveTextContent('Could not load this: settings store is locked');
      fail = false;
      await userEvent.click(within(alert).getByRole('button', { name: 'Try again' }));
      await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
      expect(core.to('GET', '/api/settings')).toHaveLength(2);
    },
  );
});

describe('Watching', () => {
  it('says where the project is watched from', async () => {
    settingsCore();
    renderSettings(['watching'], {
      project: { ...testProject, watcher: { kind: 'self_deployed', node_id: 'n1' } },
    });
    const panel = (await screen.findByRole('heading', { name: 'Watching' })).closest('section')!;
    expect(panel).toHaveTextContent(
      'Where this project is watched from: self deployed. Each service can have its own interval on its connector page.',
    );
  });

  it('saves a new interval of at least 5 seconds, then reads the record again', async () => {
    const core = settingsCore();
    const { toast } = renderSettings(['watching']);
    const field = await screen.findByLabelText('Default poll interval (seconds)');
    expect(field).toHaveValue(30);
    expect(screen.getByText(/this computer/)).toBeInTheDocument();
    const save = screen.getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();
    await userEvent.clear(field);
    expect(save).toBeDisabled();
    await userEvent.type(field, '4');
    expect(save).toBeDisabled();
    await userEvent.clear(field);
    await userEvent.type(field, '5');
    expect(save).toBeEnabled();
    await userEvent.click(save);
    await waitFor(() => expect(core.to('GET', '/api/settings')).toHaveLength(2));
    expect(core.to('POST', '/api/settings')).toEqual([
      expect.objectContaining({ body: { poll_interval: 5 }, project: null }),
    ]);
    expect(toast).toHaveBeenCalledWith('Saved', 'ok');
    // The saved value is the new baseline; the entry stays.
    await waitFor(() => expect(save).toBeDisabled());
    expect(field).toHaveValue(5);
  });

  it('"Manage watchers" goes to the watchers screen', async () => {
    settingsCore();
    renderSettings(['watching']);
    await userEvent.click(await screen.findByRole('button', { name: 'Manage watchers' }));
    expect(window.location.hash).toBe('#/watchers');
  });
});

describe('Autonomy', () => {
  it('lists the modes the core offers and saves only a changed choice', async () => {
    const core = settingsCore();
    renderSettings(['autonomy']);
    const group = await screen.findByRole('group', { name: 'Permission mode' });
    const radios = within(group).getAllByRole('radio');
    expect(radios).toHaveLength(3);
    // A mode without `label` or `desc` is shown by its `name` and `description`.
    expect(
      within(group).getByRole('radio', { name: /Prepare low-risk fixes/ }),
    ).toBeInTheDocument();
    expect(group).toHaveTextContent('Freezes low-risk plans at once.');
    expect(within(group).getByRole('radio', { name: /Propose fixes/ })).toBeChecked();
    const save = screen.getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();

    await userEvent.click(within(group).getByRole('radio', { name: /Watch only/ }));
    expect(save).toBeEnabled();
    await userEvent.click(within(group).getByRole('radio', { name: /Propose fixes/ }));
    expect(save).toBeDisabled();
    await userEvent.click(within(group).getByRole('radio', { name: /Watch only/ }));
    await userEvent.click(save);
    await waitFor(() => expect(core.to('GET', '/api/settings')).toHaveLength(2));
    expect(core.to('POST', '/api/settings').map((c) => c.body)).toEqual([
      { permission_mode: 'observe' },
    ]);
    await waitFor(() => expect(save).toBeDisabled());
  });
});

describe('Alerting', () => {
  it('sends only the typed fields, masked, and empties them once the save is done', async () => {
    const core = settingsCore();
    const { toast } = renderSettings(['alerts']);
    const slack = await screen.findByLabelText('Slack webhook URL');
    const discord = screen.getByLabelText('Discord webhook URL');
    const pager = screen.getByLabelText('PagerDuty routing key');
    for (const field of [slack, discord, pager]) {
      expect(field).toHaveAttribute('type', 'password');
      expect(field).toHaveAttribute('autocomplete', 'off');
      expect(field).toHaveValue('');
    }
    expect(slack).toHaveAttribute('placeholder', 'https://hooks.slack.example/…x9Qz (saved)');
    expect(discord).toHaveAttribute('placeholder', 'not set');
    const save = screen.getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();

    const secret = 'https://discord.example/api/webhooks/1/very-secret';
    await userEvent.type(discord, secret);
    await userEvent.click(save);
    await waitFor(() => expect(discord).toHaveValue(''));
    expect(core.to('POST', '/api/settings').map((c) => c.body)).toEqual([
      { discord_webhook: secret },
    ]);
    expect(toast).toHaveBeenCalledWith('Saved', 'ok');
    expect(save).toBeDisabled();
    await waitFor(() => expect(discord).toHaveAttribute('placeholder', '…cret (saved)'));
    expect(document.body.innerHTML).not.toContain('very-secret');
  });
});

// --- inference ----------------------------------------------------------------------------------

const MODELS = [
  {
    role: 'incident',
    provider: 'deepseek',
    model: 'deepseek-reasoner',
    purpose: 'Diagnoses incidents',
    configured: true,
    key_env: 'DEEPSEEK_API_KEY',
  },
  {
    role: 'assistant',
    provider: 'kimi',
    model: 'kimi-k2',
    purpose: 'Answers questions',
    configured: false,
    key_env: 'KIMI_API_KEY',
  },
];

interface InferenceWorld {
  cloud?: { status?: number; body?: unknown };
  inference?: Record<string, unknown>;
  test?: { status?: number; body?: unknown } | Promise<{ status?: number; body?: unknown }>;
  drop?: { status?: number; body?: unknown };
}

function inferenceCore(world: InferenceWorld = {}) {
  const cloud = world.cloud ?? {
    body: { configured: true, balance_credits: 12340, error: '' },
  };
  return fakeCore((call) => {
    const key = `${call.method} ${call.path}`;
    if (key === 'GET /api/settings') return { body: SETTINGS };
    if (key === 'GET /api/cloud/status') return cloud;
    if (key === 'GET /api/inference') {
      return {
        body: { models: MODELS, runtime_ready: true, runtime_error: '', ...world.inference },
      };
    }
    if (key === 'POST /api/inference/test') return world.test;
    if (key === 'DELETE /api/cloud/connection') return world.drop ?? { body: { ok: true } };
    return undefined;
  });
}

const panelOf = async (heading: string) =>
  (await screen.findByRole('heading', { name: heading })).closest('section')!;

describe('Inference', () => {
  it("shows the hosted balance from the local core and each model's key state", async () => {
    const core = inferenceCore();
    renderSettings(['inference']);
    const hosted = await panelOf('Tovra models');
    expect(hosted).toHaveTextContent(
      'Inference runs through the Tovra gateway. Balance: $12.34. Your own key never has to leave this computer.',
    );
    expect(core.to('GET', '/api/cloud/status')[0]).toMatchObject({
      project: null,
      headers: { Authorization: LOCAL_AUTH },
    });
    const panel = await panelOf('Inference');
    expect(core.to('GET', '/api/inference')[0]).toMatchObject({ project: 'acme' });
    const rows = within(panel).getAllByRole('listitem');
    expect(rows[0]).toHaveTextContent('DeepSeek');
    expect(rows[0]).toHaveTextContent('deepseek-reasoner');
    expect(rows[0]).toHaveTextContent('Key set');
    expect(rows[1]).toHaveTextContent('Kimi');
    expect(rows[1]).toHaveTextContent('KIMI_API_KEY is not set');
    expect(within(panel).queryByRole('alert')).toBeNull();
  });

  it.each([
    ['the status cannot be read', { status: 500, body: { message: 'down' } }],
    [
      'the gateway is not in use',
      { body: { configured: false, balance_credits: null, error: 'x' } },
    ],
  ])('shows no hosted models panel when %s', async (_name, cloud) => {
    inferenceCore({ cloud });
    renderSettings(['inference']);
    await panelOf('Inference');
    expect(screen.queryByRole('heading', { name: 'Tovra models' })).toBeNull();
  });

  it('shows the status error in place of an unknown balance', async () => {
    inferenceCore({
      cloud: { body: { configured: true, balance_credits: null, error: 'Balance unavailable' } },
    });
    renderSettings(['inference']);
    expect(await panelOf('Tovra models')).toHaveTextContent(
      'Inference runs through the Tovra gateway. Balance unavailable Your own key never has to leave this computer.',
    );
  });

  it('"Use my own key instead" drops the connection by review request and reads both again', async () => {
    let connected = true;
    const core = fakeCore((call) => {
      const key = `${call.method} ${call.path}`;
      if (key === 'GET /api/settings') return { body: SETTINGS };
      if (key === 'GET /api/cloud/status') {
        return { body: { configured: connected, balance_credits: 500, error: '' } };
      }
      if (key === 'GET /api/inference') return { body: { models: MODELS, runtime_ready: true } };
      if (key === 'DELETE /api/cloud/connection') {
        connected = false;
        return { body: { ok: true } };
      }
      return undefined;
    });
    renderSettings(['inference']);
    const hosted = await panelOf('Tovra models');
    await userEvent.click(within(hosted).getByRole('button', { name: 'Use my own key instead' }));
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Tovra models' })).toBeNull());
    expect(core.to('DELETE', '/api/cloud/connection')[0]!.headers).toMatchObject({
      Authorization: LOCAL_AUTH,
      'X-Tovra-Review-Request': '1',
      'X-Tovra-Review-Token': 'local-review',
    });
    expect(core.to('GET', '/api/inference')).toHaveLength(2);
  });

  it('tests the models: results matched by role, a failed one says why, a new test starts empty', async () => {
    const answer = deferred<{ body: unknown }>();
    const world: InferenceWorld = {
      inference: {
        models: [MODELS[0], { ...MODELS[1], configured: true, provider: 'deepseek' }],
      },
    };
    const core = inferenceCore(world);
    renderSettings(['inference']);
    const panel = await panelOf('Inference');
    const button = within(panel).getByRole('button', { name: 'Test both models' });
    world.test = answer.promise;
    await userEvent.click(button);
    expect(button).toBeDisabled();
    expect(core.to('POST', '/api/inference/test')[0]).toMatchObject({ project: 'acme' });
    answer.resolve({
      body: {
        results: [
          {
            role: 'assistant',
            provider: 'deepseek',
            ok: false,
            seconds: 0,
            error: 'HTTP 401 from the provider',
          },
          { role: 'incident', provider: 'deepseek', ok: true, seconds: 0.62, error: '' },
        ],
      },
    });
    const rows = within(panel).getAllByRole('listitem');
    await waitFor(() => expect(rows[0]).toHaveTextContent('Working · 0.62s'));
    expect(rows[1]).toHaveTextContent('Failed: HTTP 401 from the provider');
    expect(button).toBeEnabled();

    // The next test drops the shown results at once.
    world.test = new Promise(() => undefined);
    await userEvent.click(button);
    expect(rows[0]).toHaveTextContent('Key set');
    expect(rows[1]).toHaveTextContent('Key set');
  });

  it('cannot test without a configured model, and says when the runtime is not ready', async () => {
    inferenceCore({
      inference: {
        models: MODELS.map((m) => ({ ...m, configured: false })),
        runtime_ready: false,
        runtime_error: 'TOVRA_PI_RUNTIME_HOME is empty',
      },
    });
    renderSettings(['inference']);
    const panel = await panelOf('Inference');
    expect(within(panel).getByRole('button', { name: 'Test both models' })).toBeDisabled();
    expect(within(panel).getByRole('alert')).toHaveTextContent(
      'The Pi worker runtime is not ready: TOVRA_PI_RUNTIME_HOME is empty. Run korun-runtime install.',
    );
  });

  it('says so when the core lists no models, and offers no test', async () => {
    inferenceCore({ inference: { models: [] } });
    renderSettings(['inference']);
    const panel = await panelOf('Inference');
    expect(within(panel).getByText('This core lists no models.')).toBeInTheDocument();
    expect(within(panel).queryByRole('list')).toBeNull();
    expect(within(panel).getByRole('button', { name: 'Test both models' })).toBeDisabled();
  });

  it('a malformed inference answer fails the gate by field name', async () => {
    inferenceCore({ inference: { models: [{ provider: 'kimi' }] } });
    renderSettings(['inference']);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not load this: Unexpected answer from the core: models[0].role is missing',
    );
  });
});

// --- ask tovra ----------------------------------------------------------------------------------

function sessionsCore(
  count: number,
  deleteAnswer: { status?: number; body?: unknown } = { body: { ok: true } },
) {
  let n = count;
  return fakeCore((call) => {
    if (call.path === '/api/settings') return { body: SETTINGS };
    if (call.path !== '/api/chat/sessions') return undefined;
    if (call.method === 'DELETE') {
      if (!deleteAnswer.status) n = 0;
      return deleteAnswer;
    }
    return { body: { sessions: Array.from({ length: n }, (_, i) => ({ session_id: `s${i}` })) } };
  });
}

describe('Ask Tovra', () => {
  it('lists what it can read and counts the saved conversations', async () => {
    sessionsCore(1);
    renderSettings(['asktovra']);
    const panel = await panelOf('Ask Tovra');
    for (const chip of ['service telemetry', 'an incident', 'the watchers']) {
      expect(within(panel).getByText(chip)).toHaveClass('chip-green');
    }
    await within(panel).findByText(
      '1 saved conversation, kept on this core and visible only inside this project.',
    );
  });

  it('with none saved, "Delete conversations" is disabled', async () => {
    const core = sessionsCore(0);
    renderSettings(['asktovra']);
    const panel = await panelOf('Ask Tovra');
    await waitFor(() => expect(core.to('GET', '/api/chat/sessions')).toHaveLength(1));
    expect(panel).toHaveTextContent('0 saved conversations, kept on this core');
    expect(within(panel).getByRole('button', { name: 'Delete conversations' })).toBeDisabled();
  });

  it('deletes after asking, then counts again; a cancelled question sends nothing', async () => {
    const core = sessionsCore(3);
    const confirm = vi.fn(() => false);
    vi.stubGlobal('confirm', confirm);
    const { toast } = renderSettings(['asktovra']);
    const panel = await panelOf('Ask Tovra');
    await within(panel).findByText(/^3 saved conversations/);
    const button = within(panel).getByRole('button', { name: 'Delete conversations' });
    await userEvent.click(button);
    expect(confirm).toHaveBeenCalledWith('Delete all 3 conversations for Acme?');
    expect(core.to('DELETE', '/api/chat/sessions')).toHaveLength(0);

    confirm.mockReturnValue(true);
    await userEvent.click(button);
    await within(panel).findByText(/^0 saved conversations/);
    expect(core.to('DELETE', '/api/chat/sessions')[0]).toMatchObject({ project: 'acme' });
    expect(toast).toHaveBeenCalledWith('Conversations deleted', 'ok');
  });
});

// --- connect claude -----------------------------------------------------------------------------

describe('Connect Claude', () => {
  const MCP = {
    claude_code: 'claude mcp add tovra -- npx -y @halvik/tovra mcp',
    claude_desktop: { mcpServers: { tovra: { command: 'npx' } } },
  };

  it('shows both blocks from the local core; "Copy" marks only the last pressed button for 1.5 s', async () => {
    const core = fakeCore((call) =>
      call.path === '/api/settings/mcp'
        ? { body: MCP }
        : call.path === '/api/settings'
          ? { body: SETTINGS }
          : undefined,
    );
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    renderSettings(['claude']);
    const panel = await panelOf('Connect Claude');
    await within(panel).findByText('Claude Code (run in a terminal)');
    expect(core.to('GET', '/api/settings/mcp')[0]).toMatchObject({
      project: null,
      headers: { Authorization: LOCAL_AUTH },
    });
    expect(within(panel).getByText(MCP.claude_code)).toBeInTheDocument();
    const desktop = JSON.stringify(MCP.claude_desktop, null, 2);
    expect(panel.querySelectorAll('pre')[1]!.textContent).toBe(desktop);

    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const [codeCopy, desktopCopy] = within(panel).getAllByRole('button', { name: 'Copy' });
      await act(async () => codeCopy!.click());
      expect(writeText).toHaveBeenLastCalledWith(MCP.claude_code);
      expect(codeCopy).toHaveTextContent('Copied');
      await act(async () => desktopCopy!.click());
      expect(writeText).toHaveBeenLastCalledWith(desktop);
      expect(codeCopy).toHaveTextContent('Copy');
      expect(desktopCopy).toHaveTextContent('Copied');
      await act(() => vi.advanceTimersByTimeAsync(1400));
      expect(desktopCopy).toHaveTextContent('Copied');
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(desktopCopy).toHaveTextContent('Copy');
    } finally {
      vi.useRealTimers();
    }
  });

  it('a failed read is a bad banner without blocks', async () => {
    fakeCore((call) =>
      call.path === '/api/settings/mcp'
        ? { status: 500, body: { message: 'MCP bridge is off' } }
        : undefined,
    );
    renderSettings(['claude']);
    const panel = await panelOf('Connect Claude');
    expect(await within(panel).findByRole('alert')).toHaveTextContent('MCP bridge is off');
    expect(within(panel).queryByRole('button', { name: 'Copy' })).toBeNull();
  });
});

// --- about --------------------------------------------------------------------------------------

describe('About', () => {
  const row = (name: string) => screen.getByText(name, { selector: 'dt' }).nextElementSibling;

  it('in a browser view: the facts, "this browser origin", and no crash-report row', async () => {
    settingsCore();
    renderSettings(['about'], { version: '' });
    await panelOf('About');
    expect(row('Tovra core')).toHaveTextContent('…');
    expect(row('Project')).toHaveTextContent('acme');
    expect(row('Core address')).toHaveTextContent('this browser origin');
    expect(screen.queryByText('Crash reports')).toBeNull();
  });

  it('in the shell: the checkbox follows the choice and a refused change says why', async () => {
    settingsCore();
    let enabled: boolean | null = null;
    const shell = fakeShell({
      telemetry: () => ({ available: true, enabled, release: 'tovra@3.1.0' }),
      set_telemetry: (args) => {
        if (args.enabled === false) throw 'Could not save the setting: disk full';
        enabled = args.enabled as boolean;
        return { available: true, enabled, release: 'tovra@3.1.0' };
      },
    });
    renderSettings(['about'], { version: '9.9.9' });
    const box = await screen.findByRole('checkbox', {
      name: 'Send crash reports to Halvik. Error messages, where in Tovra they happened, and the app version. Never your credentials, prompts or chats.',
    });
    expect(row('Tovra core')).toHaveTextContent('9.9.9');
    expect(box).not.toBeChecked();
    await userEvent.click(box);
    await waitFor(() => expect(box).toBeChecked());
    expect(shell.invoke).toHaveBeenCalledWith('set_telemetry', { enabled: true });
    await userEvent.click(box);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not save the setting: disk full',
    );
    expect(box).toBeChecked();
  });

  it('in the shell without crash reporting: says it is off', async () => {
    settingsCore();
    fakeShell({ telemetry: () => ({ available: false, enabled: null, release: '' }) });
    renderSettings(['about']);
    await screen.findByText('Off: this build has none, or DO_NOT_TRACK is set on this computer.');
    expect(screen.queryByRole('checkbox')).toBeNull();
  });

  it('in the shell, when the state cannot be read: no row', async () => {
    settingsCore();
    const shell = fakeShell({
      telemetry: () => {
        throw 'no settings';
      },
    });
    renderSettings(['about']);
    await panelOf('About');
    await waitFor(() => expect(shell.count('telemetry')).toBe(1));
    expect(screen.queryByText('Crash reports')).toBeNull();
  });
});

// --- failed changes -----------------------------------------------------------------------------

describe('a failed change is an error toast, and the panel stays', () => {
  type Core = ReturnType<typeof fakeCore>;
  it.each<
    [
      string,
      {
        section: string;
        core: () => Core;
        /** Makes the change; answers what `stays` looks at. */
        change: () => Promise<HTMLElement>;
        message: string;
        stays: (at: HTMLElement, core: Core) => void;
      },
    ]
  >([
    [
      'saving the poll interval keeps the typed value',
      {
        section: 'watching',
        core: () => settingsCore(undefined, (c) => c.method === 'POST'),
        change: async () => {
          const field = await screen.findByLabelText('Default poll interval (seconds)');
          await userEvent.clear(field);
          await userEvent.type(field, '12');
          await userEvent.click(screen.getByRole('button', { name: 'Save' }));
          return field;
        },
        message: 'Refused by the core',
        stays: (field, core) => {
          expect(field).toHaveValue(12);
          expect(screen.getByRole('button', { name: 'Save' })).toBeEnabled();
          expect(core.to('GET', '/api/settings')).toHaveLength(1);
        },
      },
    ],
    [
      'saving an alert key still empties its field',
      {
        section: 'alerts',
        core: () => settingsCore(undefined, (c) => c.method === 'POST'),
        change: async () => {
          const pager = await screen.findByLabelText('PagerDuty routing key');
          await userEvent.type(pager, 'R0UT1NG');
          await userEvent.click(screen.getByRole('button', { name: 'Save' }));
          return pager;
        },
        message: 'Refused by the core',
        stays: (pager) => expect(pager).toHaveValue(''),
      },
    ],
    [
      'dropping the hosted models keeps them and their button',
      {
        section: 'inference',
        core: () =>
          inferenceCore({ drop: { status: 403, body: { message: 'Review token rejected' } } }),
        change: async () => {
          const hosted = await panelOf('Tovra models');
          await userEvent.click(
            within(hosted).getByRole('button', { name: 'Use my own key instead' }),
          );
          return hosted;
        },
        message: 'Review token rejected',
        stays: (hosted) => {
          expect(hosted).toBeInTheDocument();
          expect(
            within(hosted).getByRole('button', { name: 'Use my own key instead' }),
          ).toBeEnabled();
        },
      },
    ],
    [
      'testing the models shows no results',
      {
        section: 'inference',
        core: () =>
          inferenceCore({ test: { status: 502, body: { message: 'The gateway did not answer' } } }),
        change: async () => {
          const panel = await panelOf('Inference');
          await userEvent.click(within(panel).getByRole('button', { name: 'Test both models' }));
          return panel;
        },
        message: 'The gateway did not answer',
        stays: (panel) =>
          expect(within(panel).getAllByRole('listitem')[0]).toHaveTextContent('Key set'),
      },
    ],
    [
      'deleting the conversations keeps their count',
      {
        section: 'asktovra',
        core: () => {
          vi.stubGlobal('confirm', () => true);
          return sessionsCore(2, { status: 500, body: { message: 'History is busy' } });
        },
        change: async () => {
          const panel = await panelOf('Ask Tovra');
          await within(panel).findByText(/^2 saved conversations/);
          await userEvent.click(
            within(panel).getByRole('button', { name: 'Delete conversations' }),
          );
          return panel;
        },
        message: 'History is busy',
        stays: (panel) => expect(panel).toHaveTextContent('2 saved conversations'),
      },
    ],
  ])('%s', async (_name, { section, core, change, message, stays }) => {
    const fake = core();
    const { toast } = renderSettings([section]);
    const at = await change();
    await waitFor(() => expect(toast).toHaveBeenCalledWith(message, 'error'));
    expect(toast).not.toHaveBeenCalledWith(expect.anything(), 'ok');
    stays(at, fake);
  });
});
