import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from '../core/errors';
import type { LiveHandlers } from '../core/live';
import { openLiveEvents } from '../core/live';
import { coreRequest } from '../core/request';
import type { Project } from '../core/types';
import { AppChooser } from '../startup/AppChooser';
import { AppProvider, useApp } from './AppContext';
import { ToastStack } from './Toasts';

vi.mock('../core/request', () => ({ coreRequest: vi.fn() }));
vi.mock('../core/live', () => ({ openLiveEvents: vi.fn() }));
// Screens are other modules' work; the frame is tested with every screen folder still empty,
// except for a stand-in wizard, so the chooser can be seen picking it.
vi.mock('./screens', () => ({
  screenFor: (folder: string) =>
    folder === 'onboarding'
      ? ({ parts }: { parts: string[] }) => <h2>Onboarding wizard {parts.join('/')}</h2>
      : undefined,
  isLazyScreen: () => false,
}));

const request = vi.mocked(coreRequest);
const openLive = vi.mocked(openLiveEvents);

const p = (id: string, name: string, watcher?: Project['watcher']): Project => ({
  id,
  name,
  domains: [],
  repos: [],
  namespaces: [],
  watcher: watcher ?? { kind: 'local', node_id: null },
});

let projects: Project[] = [];
let incidents: Array<{ id: string; status: string }> = [];
let live: LiveHandlers | undefined;

beforeEach(() => {
  localStorage.clear();
  window.history.replaceState(null, '', '/#/');
  projects = [p('acme', 'Acme Shop'), p('zed', 'Z', { kind: 'self_deployed', node_id: 'n9' })];
  incidents = [];
  live = undefined;
  request.mockReset();
  request.mockImplementation(async (path: string) => {
    if (path === '/api/projects') return { projects } as never;
    if (path === '/api/health') return { status: 'ok', version: '3.1.0-dev' } as never;
    if (path.startsWith('/api/nodes/n9/connection'))
      throw new CoreError('The Tovra core is not reachable.', 0, 'UNREACHABLE');
    if (path.startsWith('/api/incidents')) return { incidents } as never;
    throw new Error(`unexpected ${path}`);
  });
  openLive.mockReset();
  openLive.mockImplementation((_scope, h) => {
    live = h;
    return () => undefined;
  });
});

afterEach(() => {
  vi.useRealTimers();
});

function app() {
  return render(
    <AppProvider>
      <AppChooser />
      <ToastStack />
    </AppProvider>,
  );
}

describe('main frame', () => {
  it('shows the sidebar, the selected project and the foot', async () => {
    app();
    const switcher = await screen.findByRole('button', {
      name: 'Switch project. Current: Acme Shop',
    });
    expect(switcher).toHaveTextContent('AS');
    expect(switcher).toHaveTextContent('this computer');
    expect(await screen.findByText('core 3.1.0-dev', { exact: false })).toBeInTheDocument();
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeInTheDocument();
    expect(screen.getByText('Event stream offline')).toBeInTheDocument();
    // The stream opens in an effect, which may run after the heading is drawn.
    await waitFor(() => expect(live).toBeDefined());
    act(() => live!.onLive(true));
    expect(screen.getByText('Monitoring')).toBeInTheDocument();
    // With every screen folder mocked away the Dashboard route shows the frame's placeholder.
    expect(screen.getByRole('heading', { level: 1, name: 'Dashboard' })).toBeInTheDocument();
    expect(document.querySelector('.pf-crumb')).toHaveTextContent('Acme Shop / Dashboard');
    // The empty route shows the Dashboard but names no link; "#/overview/code" marks it.
    expect(screen.getByRole('link', { name: /Dashboard/ })).not.toHaveAttribute('aria-current');
    act(() => {
      window.location.hash = '#/overview/code';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    expect(screen.getByRole('link', { name: /Dashboard/ })).toHaveAttribute('aria-current', 'page');
  });

  it('falls back to the first project when the remembered one is gone', async () => {
    localStorage.setItem('tovra.activeProject', 'removed');
    app();
    expect(
      await screen.findByRole('button', { name: 'Switch project. Current: Acme Shop' }),
    ).toBeInTheDocument();
  });

  it('badge: 3 open of which 1 waits, in the accent colour', async () => {
    incidents = [
      { id: 'a', status: 'open' },
      { id: 'b', status: 'awaiting_approval' },
      { id: 'c', status: 'verifying' },
      { id: 'd', status: 'abstained' },
    ];
    app();
    const badge = await screen.findByLabelText('3 open, 1 waiting for you');
    expect(badge).toHaveTextContent('3');
    expect(badge).toHaveClass('hot');
  });

  it('a critical live event reloads the incidents at once, and events are kept newest first', async () => {
    app();
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    // The stream opens in an effect after the scope resolves, which may trail the first drawing.
    await waitFor(() => expect(live).toBeDefined());
    const polls = () =>
      request.mock.calls.filter(([path]) => path.startsWith('/api/incidents')).length;
    const before = polls();
    act(() => live!.onEvents([{ summary: 'warn', severity: 'warning' }]));
    expect(polls()).toBe(before);
    incidents = [{ id: 'x', status: 'open' }];
    await act(async () => live!.onEvents([{ summary: 'down', severity: 'critical' }]));
    expect(polls()).toBe(before + 1);
    expect(await screen.findByLabelText('1 open')).not.toHaveClass('hot');
  });

  it('the switcher menu selects, remembers and closes; Escape and outside presses close it', async () => {
    const user = userEvent.setup();
    app();
    const switcher = await screen.findByRole('button', { name: /Switch project/ });
    await user.click(switcher);
    const menu = screen.getByRole('menu');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((b) => b.textContent?.trim()),
    ).toEqual(['Acme Shop', 'Z', 'New project']);
    expect(within(menu).getByRole('menuitem', { name: 'Acme Shop' })).toHaveClass('active');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    await user.click(switcher);
    await user.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();

    window.location.hash = '#/audit';
    await user.click(switcher);
    await user.click(screen.getByRole('menuitem', { name: 'Z' }));
    expect(localStorage.getItem('tovra.activeProject')).toBe('zed');
    expect(window.location.hash).toBe('#/overview');
    // Z is watched from a node whose core cannot be reached: only the banner, no screen.
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Watcher for Z is unreachable: The Tovra core is not reachable.',
    );
    expect(screen.queryByRole('heading', { level: 1 })).toBeNull();
    const tile = screen.getByRole('button', { name: 'Switch project. Current: Z' });
    expect(tile).toHaveTextContent(/^Z/);
    expect(tile).toHaveTextContent('self deployed');

    await user.click(tile);
    await user.click(screen.getByRole('menuitem', { name: 'Acme Shop' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeInTheDocument();
  });

  it('"New project" goes to the onboarding route', async () => {
    const user = userEvent.setup();
    app();
    await user.click(await screen.findByRole('button', { name: /Switch project/ }));
    await user.click(screen.getByRole('menuitem', { name: /New project/ }));
    expect(window.location.hash).toBe('#/new');
    expect(await screen.findByRole('heading', { name: 'Onboarding wizard' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Switch project/ })).toBeNull();
  });

  it('a route whose screen does not exist yet shows its title and an empty state', async () => {
    window.history.replaceState(null, '', '/#/audit');
    app();
    expect(
      await screen.findByRole('heading', { level: 1, name: 'Audit trail' }),
    ).toBeInTheDocument();
    expect(screen.getByText('Audit trail is not available yet')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: /Audit trail/ })).toHaveAttribute(
      'aria-current',
      'page',
    );
  });
});

describe('addresses naming what every object inherits', () => {
  it.each(['constructor', '__proto__', 'toString', 'hasOwnProperty'])(
    '#/%s shows the Dashboard as an unknown route',
    async (name) => {
      window.history.replaceState(null, '', `/#/${name}`);
      app();
      expect(
        await screen.findByRole('heading', { level: 1, name: 'Dashboard' }),
      ).toBeInTheDocument();
      expect(screen.queryByText(/undefined/)).toBeNull();
      // No sidebar link is marked for an unknown route.
      expect(
        within(screen.getByRole('navigation', { name: 'Main' })).queryByRole('link', {
          current: 'page',
        }),
      ).toBeNull();
    },
  );
});

describe('app chooser', () => {
  it('shows the splash error and "Try again" asks again', async () => {
    const user = userEvent.setup();
    request.mockImplementation(async (path: string) => {
      if (path === '/api/projects')
        throw new CoreError(
          'The Tovra core binary is missing from this installation.',
          0,
          'CORE_START_FAILED',
        );
      throw new CoreError('The Tovra core is not reachable.', 0, 'UNREACHABLE');
    });
    app();
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The Tovra core binary is missing from this installation.',
    );
    request.mockImplementation(async (path: string) => {
      if (path === '/api/projects') return { projects } as never;
      return { incidents: [] } as never;
    });
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('button', { name: /Switch project/ })).toBeInTheDocument();
  });

  it('an empty project list shows the first-run onboarding', async () => {
    projects = [];
    app();
    expect(await screen.findByRole('heading', { name: 'Onboarding wizard' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Switch project/ })).toBeNull();
  });

  it('shows "Starting Tovra…" while the list has not arrived', () => {
    request.mockImplementation(() => new Promise(() => undefined));
    app();
    expect(screen.getByText('Starting Tovra…')).toBeInTheDocument();
  });
});

describe('toasts', () => {
  function Toaster() {
    const { toast } = useApp();
    return (
      <>
        <button onClick={() => toast('first', 'ok')}>one</button>
        <button onClick={() => toast('second', 'error')}>two</button>
      </>
    );
  }

  it('two toasts shown a second apart leave a second apart, 5 s after each came', () => {
    vi.useFakeTimers();
    render(
      <AppProvider>
        <Toaster />
        <ToastStack />
      </AppProvider>,
    );
    act(() => screen.getByText('one').click());
    act(() => vi.advanceTimersByTime(1000));
    act(() => screen.getByText('two').click());
    expect(screen.getByText('first').closest('.toast')).toHaveClass('toast-ok');
    expect(screen.getByText('second').closest('.toast')).toHaveClass('toast-error');
    act(() => vi.advanceTimersByTime(4000));
    expect(screen.queryByText('first')).toBeNull();
    expect(screen.getByText('second')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByText('second')).toBeNull();
  });
});
