import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coreRequest } from '../../core/request';
import { resolveScope } from '../../core/scope';
import { CLIENTS_POLL_MS } from '../../domain/clients/poller';
import { TestApp, testProject } from '../testing';
import { DesktopNotifier } from './DesktopNotifier';
import { NOTIFICATION_BODY_MAX, NOTIFICATION_KEY_MAX, NOTIFICATION_TITLE_MAX } from './fit';
import { NotificationSettings } from './NotificationSettings';
import { NOTIFICATIONS_KEY } from './rules';

vi.mock('../../core/request', () => ({ coreRequest: vi.fn() }));
vi.mock('../../core/scope', async (load) => ({
  ...(await load<typeof import('../../core/scope')>()),
  resolveScope: vi.fn(),
}));

const globex = { ...testProject, id: 'globex', name: 'Globex' };
let status = 'diagnosed';
let present = true;
let incident = { id: 'INC-5', title: 'Checkout down' };
const invoke = vi.fn(async () => null);

beforeEach(() => {
  localStorage.clear();
  status = 'diagnosed';
  present = true;
  incident = { id: 'INC-5', title: 'Checkout down' };
  invoke.mockClear();
  window.history.replaceState(null, '', '/#/overview');
  vi.mocked(resolveScope).mockImplementation(async (p) => ({
    core: { url: '', token: 't' },
    projectParam: p!.id,
  }));
  vi.mocked(coreRequest).mockImplementation(async (path: string, schema) => {
    const v = await import('valibot');
    const incidents =
      path.endsWith('project_id=globex') && present
        ? [{ ...incident, status, events: [{ severity: 'critical' }] }]
        : [];
    return v.parse(schema, { incidents }) as never;
  });
});

afterEach(() => {
  delete window.__TOVRA__;
  vi.useRealTimers();
});

function app(selectProject = vi.fn(), projects = [testProject, globex]) {
  render(
    <TestApp app={{ projects, selectProject }}>
      <NotificationSettings />
      <DesktopNotifier />
    </TestApp>,
  );
  return selectProject;
}

describe('desktop notifications in the shell window', () => {
  it('are off until turned on, then reach the shell once, and a click opens the incident', async () => {
    Object.defineProperty(window, '__TOVRA__', { value: { invoke }, configurable: true });
    const selectProject = app();
    const approval = screen.getByRole('checkbox', { name: 'A plan waiting for your approval' });
    expect(approval).not.toBeChecked();
    // Off: nobody asks the cores anything.
    expect(coreRequest).not.toHaveBeenCalled();

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    act(() => fireEvent.click(approval));
    expect(JSON.parse(localStorage.getItem(NOTIFICATIONS_KEY)!)).toMatchObject({ approval: true });
    await act(() => vi.advanceTimersByTimeAsync(0)); // the first look learns what is there
    status = 'awaiting_approval';
    await act(() => vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS));
    await act(() => vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS));
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('show_notification', {
      id: 'globex/INC-5/approval/awaiting_approval',
      title: 'Globex: a plan waits for your approval',
      body: 'Checkout down',
      target: 'globex/INC-5',
    });

    // The shell tells the page about the click.
    act(() => {
      window.dispatchEvent(new CustomEvent('tovra-notification', { detail: 'globex/INC-5' }));
    });
    expect(selectProject).toHaveBeenCalledWith('globex');
    expect(window.location.hash).toBe('#/incidents/INC-5');
    // A target naming no known project is ignored.
    act(() => {
      window.dispatchEvent(new CustomEvent('tovra-notification', { detail: 'gone/INC-1' }));
    });
    expect(selectProject).toHaveBeenCalledTimes(1);
  });

  it("cuts long texts to the shell's limits and stands a short key in for a long id", async () => {
    Object.defineProperty(window, '__TOVRA__', { value: { invoke }, configurable: true });
    // The cut falls inside the pairs: each must stay whole.
    incident = { id: `INC-${'7'.repeat(1200)}`, title: '😀'.repeat(1500) };
    const longName = { ...globex, name: `Globex ${'🚀'.repeat(400)}` };
    localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify({ approval: true }));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const selectProject = app(vi.fn(), [testProject, longName]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    status = 'awaiting_approval';
    await act(() => vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS));
    expect(invoke).toHaveBeenCalledTimes(1);
    const note = (invoke.mock.calls[0] as unknown as [string, Record<string, string>])[1];
    const chars = (s: string) => [...s].length;
    expect(chars(note.title!)).toBe(NOTIFICATION_TITLE_MAX);
    expect(note.title).toBe(`Globex ${'🚀'.repeat(NOTIFICATION_TITLE_MAX - 8)}…`);
    expect(note.body).toBe(`${'😀'.repeat(NOTIFICATION_BODY_MAX - 1)}…`);
    for (const key of [note.id!, note.target!]) {
      expect(chars(key)).toBeLessThanOrEqual(NOTIFICATION_KEY_MAX);
    }
    // The click hands the short key back and still opens the incident by its full id.
    act(() => {
      window.dispatchEvent(new CustomEvent('tovra-notification', { detail: note.target }));
    });
    expect(selectProject).toHaveBeenCalledWith('globex');
    expect(window.location.hash).toBe(`#/incidents/${incident.id}`);
  });
});

describe('desktop notifications in a browser view', () => {
  it('ask for permission when a kind is turned on and say when the browser blocks them', async () => {
    const requestPermission = vi.fn(async () => 'denied' as const);
    vi.stubGlobal(
      'Notification',
      Object.assign(vi.fn(), { permission: 'default', requestPermission }),
    );
    app();
    await userEvent.click(screen.getByRole('checkbox', { name: 'A new critical incident' }));
    expect(requestPermission).toHaveBeenCalledTimes(1);
    expect(await screen.findByRole('status')).toHaveTextContent(
      'This browser blocks notifications from Tovra; allow them in its site settings.',
    );
    vi.unstubAllGlobals();
  });

  it('show a granted notification through the web API and open the incident on click', async () => {
    const shown: Array<{ title: string; options: NotificationOptions; onclick?: () => void }> = [];
    class FakeNotification {
      static permission = 'granted';
      static requestPermission = vi.fn();
      onclick?: () => void;
      constructor(title: string, options: NotificationOptions) {
        shown.push(Object.assign(this, { title, options }));
      }
      close() {}
    }
    vi.stubGlobal('Notification', FakeNotification);
    localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify({ critical: true }));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // Two answers can land within one millisecond; the second must still count.
    const clock = vi.spyOn(Date, 'now').mockReturnValue(1_765_000_000_000);
    // Baseline without the incident, then it appears as a new critical one.
    present = false;
    const selectProject = app();
    await act(() => vi.advanceTimersByTimeAsync(0));
    status = 'open';
    present = true;
    await act(() => vi.advanceTimersByTimeAsync(CLIENTS_POLL_MS));
    clock.mockRestore();
    expect(shown.map((n) => [n.title, n.options.body])).toEqual([
      ['Globex: new critical incident', 'Checkout down'],
    ]);
    act(() => shown[0]!.onclick!());
    expect(selectProject).toHaveBeenCalledWith('globex');
    expect(window.location.hash).toBe('#/incidents/INC-5');
    vi.unstubAllGlobals();
  });
});
