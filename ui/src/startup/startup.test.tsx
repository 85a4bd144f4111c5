import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConsentCard } from './ConsentCard';
import {
  chooseCrashReporting,
  crashReportingRunning,
  reportViewError,
  startClient,
  stopClient,
  TRACE_TARGETS,
} from './crash';
import { ErrorBoundary } from '../frame/ErrorBoundary';

const sentry = vi.hoisted(() => ({
  init: vi.fn(),
  close: vi.fn(async () => true),
  captureException: vi.fn(),
  browserTracingIntegration: vi.fn(() => ({ name: 'BrowserTracing' })),
}));
vi.mock('@sentry/browser', () => sentry);

const invoke = vi.fn();

beforeEach(async () => {
  await stopClient();
  vi.clearAllMocks();
  window.__TOVRA__ = { invoke };
});

afterEach(() => {
  delete window.__TOVRA__;
  vi.restoreAllMocks();
});

const state = (enabled: boolean | null, dsn: string | null = null) => ({
  available: true,
  enabled,
  dsn,
  release: 'tovra-desktop@3.1.0-rc3',
});

describe('crash-report client', () => {
  it('starts once with the fixed options and redacts every item', async () => {
    startClient('https://k@example.invalid/1', 'tovra-desktop@3.1.0-rc3');
    startClient('https://k@example.invalid/1', 'tovra-desktop@3.1.0-rc3');
    await waitFor(() => expect(sentry.init).toHaveBeenCalledTimes(1));
    const opts = sentry.init.mock.calls[0]![0];
    expect(opts).toMatchObject({
      dsn: 'https://k@example.invalid/1',
      release: 'tovra-desktop@3.1.0-rc3',
      environment: 'production',
      tracesSampleRate: 0.1,
      dataCollection: {
        userInfo: false,
        cookies: false,
        httpHeaders: false,
        httpBodies: [],
        urlQueryParams: false,
        graphQL: { document: false, variables: false },
        genAI: { inputs: false, outputs: false },
        stackFrameVariables: false,
      },
    });
    expect(opts.replaysSessionSampleRate).toBeUndefined();
    const leak = { message: 'ws://127.0.0.1:1/ws/events?token=abc&project_id=p' };
    for (const hook of ['beforeSend', 'beforeSendTransaction', 'beforeBreadcrumb']) {
      expect(opts[hook](leak).message).toBe(
        'ws://127.0.0.1:1/ws/events?token=[redacted]&project_id=p',
      );
    }
    reportViewError(new Error('boom'), '\n    at Broken');
    await waitFor(() => expect(sentry.captureException).toHaveBeenCalledTimes(1));
    expect(sentry.captureException.mock.calls[0]![1]).toMatchObject({
      mechanism: { handled: false },
    });
  });

  it.each([
    ['/api/incidents', true],
    ['http://127.0.0.1:51234/api/projects', true],
    ['http://127.0.0.1/api/health', true],
    ['https://example.com/api/x', false],
    ['http://127.0.0.1:5/ws/events', false],
  ])('trace headers for %s: %s', (url, expected) => {
    expect(TRACE_TARGETS.some((r) => r.test(url))).toBe(expected);
  });

  it('choosing not to send stops a running client within 2 s; choosing to send starts it', async () => {
    invoke.mockResolvedValueOnce(state(true, 'https://k@example.invalid/1'));
    await chooseCrashReporting(true);
    expect(invoke).toHaveBeenCalledWith('set_telemetry', { enabled: true });
    expect(crashReportingRunning()).toBe(true);
    await waitFor(() => expect(sentry.init).toHaveBeenCalled());
    invoke.mockResolvedValueOnce(state(false));
    await chooseCrashReporting(false);
    expect(sentry.close).toHaveBeenCalledWith(2000);
    expect(crashReportingRunning()).toBe(false);
    reportViewError(new Error('after stop'));
    await new Promise((r) => setTimeout(r, 0));
    expect(sentry.captureException).not.toHaveBeenCalled();
  });
});

describe('consent card', () => {
  it('shows when available and unchosen; "Don\'t send" hides it for good', async () => {
    const user = userEvent.setup();
    invoke.mockImplementation(async (cmd: string) =>
      cmd === 'telemetry' ? state(null) : state(false),
    );
    render(<ConsentCard />);
    expect(
      await screen.findByRole('heading', { name: 'Send crash reports to Halvik?' }),
    ).toBeInTheDocument();
    expect(
      screen.getByText(
        'Error messages, where in Tovra they happened, and the app version. Never your credentials, prompts or chats. You can change this any time in Settings, About.',
      ),
    ).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: "Don't send" }));
    await waitFor(() =>
      expect(screen.queryByRole('heading', { name: /crash reports/ })).toBeNull(),
    );
    expect(invoke).toHaveBeenCalledWith('set_telemetry', { enabled: false });
    expect(sentry.init).not.toHaveBeenCalled();
  });

  it('keeps the card with the failure text; either button tries again', async () => {
    const user = userEvent.setup();
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === 'telemetry') return state(null);
      throw 'Could not save the setting: Permission denied';
    });
    render(<ConsentCard />);
    await user.click(await screen.findByRole('button', { name: 'Send crash reports' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not save the setting: Permission denied',
    );
    invoke.mockImplementation(async () => state(true, 'https://k@example.invalid/1'));
    await user.click(screen.getByRole('button', { name: 'Send crash reports' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    await waitFor(() => expect(sentry.init).toHaveBeenCalled());
  });

  it.each([
    ['already chosen', async () => state(true)],
    ['not available', async () => ({ ...state(null), available: false })],
    ['telemetry fails', async () => Promise.reject('nope')],
  ])('is not shown when %s', async (_n, impl) => {
    invoke.mockImplementation(impl);
    const { container } = render(<ConsentCard />);
    await waitFor(() => expect(invoke).toHaveBeenCalledWith('telemetry', {}));
    await new Promise((r) => setTimeout(r, 0));
    expect(container).toBeEmptyDOMElement();
  });

  it('asks nothing in a browser view', async () => {
    delete window.__TOVRA__;
    const { container } = render(<ConsentCard />);
    await new Promise((r) => setTimeout(r, 0));
    expect(container).toBeEmptyDOMElement();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('view error boundary', () => {
  function Flaky() {
    const [broken] = useState(() => (window as { __broken?: boolean }).__broken);
    if (broken) throw new Error('Cannot read the plan');
    return <p>fine now</p>;
  }

  it('shows the failure card and "Try again" draws the contents again', async () => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    (window as { __broken?: boolean }).__broken = true;
    render(
      <ErrorBoundary>
        <Flaky />
      </ErrorBoundary>,
    );
    const card = screen.getByRole('alert');
    expect(card).toHaveTextContent('This view failed to render');
    expect(card).toHaveTextContent(
      'An unexpected error stopped this view. The rest of Tovra is unaffected.',
    );
    expect(card).toHaveTextContent('Cannot read the plan');
    expect(log.mock.calls.some((c) => c[0] === 'Uncaught error in component tree:')).toBe(true);
    (window as { __broken?: boolean }).__broken = false;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('fine now')).toBeInTheDocument();
  });
});
