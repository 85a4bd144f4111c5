import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { ResourceRecord, WatchRecord } from './logic';
import { WatchManager } from './WatchManager';
import { connector, fakeCore, renderInApp, type Call, type Route } from './testkit';

interface World {
  watches: WatchRecord[];
  resources?: ResourceRecord[];
  /** Answers instead of the default for matching calls. */
  fail?: (call: Call) => string | undefined;
}

function watch(target: string, extra: Partial<WatchRecord> = {}): WatchRecord {
  return {
    watch_id: `w-${target}`,
    connector: 'aws',
    target,
    interval: 60,
    status: 'healthy',
    ...extra,
  };
}

/** A small in-memory core for watches, enough to see the manager's requests and reloads. */
function worldRoute(world: World): Route {
  return (call) => {
    const failure = world.fail?.(call);
    if (failure) return { status: 502, body: { message: failure } };
    if (call.method === 'GET' && call.path === '/api/watch/active')
      return { body: { watches: world.watches } };
    if (call.method === 'GET' && call.path === '/api/connectors/aws/resources') {
      return world.resources
        ? { body: { resources: world.resources } }
        : { status: 502, body: { message: 'AccessDenied' } };
    }
    const body = call.body as { target: string; interval: number; watch_id: string };
    if (call.method === 'POST' && call.path === '/api/connectors/aws/watch') {
      world.watches = [...world.watches, watch(body.target, { interval: body.interval })];
      return { body: { ok: true } };
    }
    if (call.method === 'PUT') {
      world.watches = world.watches.map((w) =>
        w.watch_id === body.watch_id ? { ...w, interval: body.interval } : w,
      );
      return { body: { ok: true } };
    }
    if (call.method === 'POST' && /watch\/(pause|resume)$/.test(call.path))
      return { body: { ok: true } };
    if (call.method === 'DELETE') return { status: 204 };
    return undefined;
  };
}

function setup(world: World, connected = true) {
  const core = fakeCore(worldRoute(world));
  const record = connector({ status: connected ? 'connected' : 'unconfigured' });
  const view = renderInApp(<WatchManager connector={record} connected={connected} />);
  const changes = () => core.calls.filter((c) => c.method !== 'GET');
  return { ...core, ...view, changes, user: userEvent.setup() };
}

const resources = (n: number): ResourceRecord[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `i-${i + 1}`,
    name: `web-${i + 1}`,
    state: 'running',
  }));

describe('watch table', () => {
  it('shows status chips, the last error and "never" for an unpolled watch', async () => {
    setup({
      watches: [
        watch('i-ok', { last_poll: Date.now() / 1000 - 120 }),
        watch('i-paused', { status: 'paused' }),
        watch('i-bad', { status: 'auth_failed', last_error: 'UnauthorizedOperation' }),
        { ...watch('other'), connector: 'github' },
      ],
      resources: [],
    });
    const rows = await screen.findAllByRole('row');
    expect(rows).toHaveLength(4); // head + this connector's three
    expect(screen.getByText('3 watched')).toBeInTheDocument();
    expect(within(rows[1]!).getByText('2m ago')).toBeInTheDocument();
    expect(within(rows[2]!).getByText('never')).toBeInTheDocument();
    expect(within(rows[1]!).getByText('healthy')).toHaveClass('chip-green');
    expect(within(rows[2]!).getByText('paused')).toHaveClass('chip-grey');
    expect(within(rows[3]!).getByText('auth_failed')).toHaveClass('chip-red');
    expect(within(rows[3]!).getByText('UnauthorizedOperation')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Resume i-paused' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Pause i-ok' })).toBeInTheDocument();
    expect(screen.queryByText('other')).toBeNull();
  });

  it.each([
    ['its current value', '60', []],
    ['a number below 5', '4', []],
    ['nothing', '', []],
    [
      'a new number',
      '30',
      [
        {
          method: 'PUT',
          path: '/api/connectors/aws/watch',
          body: { watch_id: 'w-i-1', interval: 30 },
        },
      ],
    ],
  ])('applies %s on blur accordingly', async (_what, typed, expected) => {
    const { changes } = setup({ watches: [watch('i-1')], resources: [] });
    const box = await screen.findByLabelText('Interval for i-1');
    fireEvent.change(box, { target: { value: typed } });
    fireEvent.blur(box);
    await waitFor(() => expect(changes()).toEqual(expected));
    // A rejected number stays in the box.
    expect(box).toHaveValue(typed === '' ? null : Number(typed));
  });

  it('follows an interval changed elsewhere, and tabbing through the box sends nothing back', async () => {
    const world: World = { watches: [watch('i-1'), watch('i-2')], resources: [] };
    const { changes, user } = setup(world);
    const box = await screen.findByLabelText('Interval for i-1');
    expect(box).toHaveValue(60);
    // Another window re-times i-1; any reload of the list brings it here.
    world.watches = [watch('i-1', { interval: 120 }), watch('i-2')];
    await user.click(screen.getByRole('button', { name: 'Pause i-2' }));
    await waitFor(() => expect(box).toHaveValue(120));
    await user.click(box);
    await user.tab();
    expect(changes().filter((c) => c.method === 'PUT')).toEqual([]);
    // A typed number below the minimum stays visible and is not sent.
    await user.clear(box);
    await user.type(box, '3');
    await user.tab();
    expect(box).toHaveValue(3);
    expect(changes().filter((c) => c.method === 'PUT')).toEqual([]);
  });

  it('Enter applies the interval by leaving the box', async () => {
    const { user, changes } = setup({ watches: [watch('i-1')], resources: [] });
    const box = await screen.findByLabelText('Interval for i-1');
    await user.clear(box);
    await user.type(box, '15{Enter}');
    await waitFor(() => expect(changes()).toHaveLength(1));
    expect(changes()[0]!.body).toEqual({ watch_id: 'w-i-1', interval: 15 });
    expect(box).not.toHaveFocus();
  });

  it('pauses, resumes and stops through the right requests and re-loads the list', async () => {
    const world: World = {
      watches: [watch('i-1'), watch('i/2 x', { status: 'paused' })],
      resources: [],
    };
    const { user, changes, calls, fetchMock } = setup(world);
    await user.click(await screen.findByRole('button', { name: 'Pause i-1' }));
    await waitFor(() => expect(changes()).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Resume i/2 x' }));
    await waitFor(() => expect(changes()).toHaveLength(2));
    await user.click(screen.getByRole('button', { name: 'Stop watching i/2 x' }));
    await waitFor(() => expect(changes()).toHaveLength(3));
    expect(changes()).toEqual([
      { method: 'POST', path: '/api/connectors/aws/watch/pause', body: { watch_id: 'w-i-1' } },
      { method: 'POST', path: '/api/connectors/aws/watch/resume', body: { watch_id: 'w-i/2 x' } },
      { method: 'DELETE', path: '/api/connectors/aws/watch?watch_id=w-i%2F2+x', body: undefined },
    ]);
    const deleteUrl = fetchMock.mock.calls.find(([, init]) => init?.method === 'DELETE')![0];
    expect(deleteUrl).toBe(
      'http://core.test/api/connectors/aws/watch?watch_id=w-i%2F2%20x&project_id=p1',
    );
    await waitFor(() =>
      expect(calls.filter((c) => c.path === '/api/watch/active').length).toBeGreaterThanOrEqual(4),
    );
  });
});

describe('failure toasts', () => {
  it.each([
    [
      'pausing',
      (c: Call) => c.path.endsWith('/pause'),
      'Pause i-1',
      'Could not change the watch: boom',
    ],
    [
      'stopping',
      (c: Call) => c.method === 'DELETE',
      'Stop watching i-1',
      'Could not stop the watch: boom',
    ],
  ])('%s fails with its label', async (_what, failing, button, text) => {
    const { user, toast } = setup({
      watches: [watch('i-1')],
      resources: [],
      fail: (c) => (failing(c) ? 'boom' : undefined),
    });
    await user.click(await screen.findByRole('button', { name: button }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(text, 'error'));
  });

  it('changing the interval fails with its label', async () => {
    const { toast } = setup({
      watches: [watch('i-1')],
      resources: [],
      fail: (c) => (c.method === 'PUT' ? 'too fast' : undefined),
    });
    const box = await screen.findByLabelText('Interval for i-1');
    fireEvent.change(box, { target: { value: '10' } });
    fireEvent.blur(box);
    await waitFor(() =>
      expect(toast).toHaveBeenCalledWith('Could not change the interval: too fast', 'error'),
    );
  });

  it('watching one target fails with the target in the label', async () => {
    const { user, toast } = setup({
      watches: [],
      resources: resources(1),
      fail: (c) => (c.method === 'POST' ? 'InvalidInstanceID.NotFound' : undefined),
    });
    await user.click(await screen.findByRole('button', { name: 'Watch' }));
    await waitFor(() =>
      expect(toast).toHaveBeenCalledWith(
        'Could not watch i-1: InvalidInstanceID.NotFound',
        'error',
      ),
    );
  });
});

describe('found resources', () => {
  it('lists the first 40 of 45 and "Watch all 45" adds all 45, one request at a time', async () => {
    const world: World = { watches: [], resources: resources(45) };
    const { user, changes, fetchMock } = setup(world);
    expect(await screen.findByText('Found in your account')).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: 'Watch' })).toHaveLength(40);

    let open = 0;
    let most = 0;
    const inner = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url, init) => {
      open += 1;
      most = Math.max(most, open);
      await new Promise((r) => setTimeout(r, 1));
      try {
        return await inner(url, init);
      } finally {
        open -= 1;
      }
    });
    await user.click(screen.getByRole('button', { name: 'Watch all 45' }));
    await waitFor(() => expect(changes()).toHaveLength(45), { timeout: 4000 });
    expect(changes().map((c) => (c.body as { target: string }).target)).toEqual(
      resources(45).map((r) => r.id),
    );
    expect(changes().every((c) => (c.body as { interval: number }).interval === 60)).toBe(true);
    expect(most).toBe(1);
    // Once the list re-loads, everything is watched and nothing is left to find.
    await waitFor(() => expect(screen.queryByText('Found in your account')).toBeNull());
  });

  it('"Watch all" stops at the first failure and shows what got added', async () => {
    const world: World = { watches: [], resources: resources(5) };
    world.fail = (c) =>
      (c.body as { target?: string })?.target === 'i-3' ? 'LimitExceeded' : undefined;
    const { user, changes, toast } = setup(world);
    await user.click(await screen.findByRole('button', { name: 'Watch all 5' }));
    await waitFor(() =>
      expect(toast).toHaveBeenCalledWith('Could not add all: LimitExceeded', 'error'),
    );
    expect(changes().map((c) => (c.body as { target: string }).target)).toEqual([
      'i-1',
      'i-2',
      'i-3',
    ]);
    await waitFor(() => expect(screen.getByText('2 watched')).toBeInTheDocument());
  });

  it('hides already watched resources, shows ids that differ from names, no "Watch all" for one', async () => {
    setup({
      watches: [watch('i-1')],
      resources: [...resources(2), { id: 'cache', name: 'cache', state: 'available' }],
    });
    await screen.findByText('Found in your account');
    expect(screen.queryByText('web-1')).toBeNull();
    expect(screen.getByText('i-2')).toBeInTheDocument();
    expect(screen.getAllByText('cache')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Watch all 2' })).toBeInTheDocument();
  });

  it('says so when the resources cannot be listed', async () => {
    setup({ watches: [], resources: undefined });
    expect(
      await screen.findByText(
        'Could not list services automatically (AccessDenied). Enter one below.',
      ),
    ).toBeInTheDocument();
  });
});

describe('add row', () => {
  it.each([
    ['3', 5],
    ['', 60],
    ['0', 60],
    ['90', 90],
  ])(
    'interval box %j requests %d, with the trimmed target, then empties the text',
    async (every, interval) => {
      const { user, changes } = setup({ watches: [], resources: [] });
      const every_ = screen.getByLabelText('Every (s)');
      expect(every_).toHaveValue(60);
      await user.clear(every_);
      if (every) await user.type(every_, every);
      const target = screen.getByLabelText('Add a service');
      expect(target).toHaveAttribute('placeholder', 'i-0a1b2c3d4e5f67890');
      expect(
        screen.getByText('EC2 instance ID, or cloudwatch:alarms for every alarm in the account'),
      ).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'Add' })).toBeDisabled();
      await user.type(target, '  cloudwatch:alarms ');
      await user.click(screen.getByRole('button', { name: 'Add' }));
      await waitFor(() => expect(target).toHaveValue(''));
      expect(changes()).toEqual([
        {
          method: 'POST',
          path: '/api/connectors/aws/watch',
          body: { target: 'cloudwatch:alarms', interval },
        },
      ]);
    },
  );

  it('empties the text even when the watch fails', async () => {
    const { user, toast } = setup({
      watches: [],
      resources: [],
      fail: (c) => (c.method === 'POST' ? 'nope' : undefined),
    });
    await user.type(screen.getByLabelText('Add a service'), 'i-x');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Could not watch i-x: nope', 'error'));
    expect(screen.getByLabelText('Add a service')).toHaveValue('');
  });
});

describe('not connected', () => {
  it('asks to connect first and never lists resources', async () => {
    const { calls } = setup({ watches: [watch('i-1')], resources: resources(3) }, false);
    expect(
      screen.getByText('Connect AWS above, then add the services Tovra should watch.'),
    ).toBeInTheDocument();
    await screen.findByText('i-1');
    expect(screen.queryByLabelText('Add a service')).toBeNull();
    expect(calls.some((c) => c.path.endsWith('/resources'))).toBe(false);
  });
});
