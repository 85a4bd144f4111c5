import { render } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { forgetConnection } from '../../core/connection';
import type { AppState } from '../../frame/AppContext';
import { TestApp } from '../../frame/testing';
import { fakeFetch, sentBody, sentHeaders, type Answer } from '../../testing/fakeFetch';
import Settings from './index';

export interface Call {
  method: string;
  /** The path without the project parameter. */
  path: string;
  /** The project parameter, or null for a request that carried none. */
  project: string | null;
  headers: Record<string, string>;
  body: unknown;
}

export type Route = (call: Call) => Answer | Promise<Answer>;

// The local core in a browser view: the page's own origin, tokens from per-window storage.
const LOCAL_TOKENS = { token: 'local-token', reviewToken: 'local-review' };

beforeEach(() => {
  forgetConnection();
  sessionStorage.setItem('tovra.tokens', JSON.stringify(LOCAL_TOKENS));
  window.history.replaceState(null, '', '/#/settings');
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__TOVRA__;
  sessionStorage.clear();
  localStorage.clear();
  forgetConnection();
});

/**
 * A fake core behind `fetch`: every request is recorded (its project parameter apart) and
 * answered by `route`; one nobody answers is a 404, so a forgotten route shows up as a failure.
 */
export function fakeCore(route: Route) {
  const { calls } = fakeFetch((url, init): Call => {
    const full = new URL(url, 'http://page.test');
    const project = full.searchParams.get('project_id');
    full.searchParams.delete('project_id');
    const query = full.searchParams.toString();
    return {
      method: init.method ?? 'GET',
      path: full.pathname + (query ? `?${query}` : ''),
      project,
      headers: sentHeaders(init),
      body: sentBody(init),
    };
  }, route);
  return {
    calls,
    /** The recorded calls of one method and path. */
    to: (method: string, path: string) =>
      calls.filter((c) => c.method === method && c.path === path),
  };
}

export type ShellHandler = (args: Record<string, unknown>) => unknown;

/**
 * Puts a desktop shell's bridge into the page: each command is answered by its handler (a
 * thrown text is the shell's refusal); an unknown command is refused.
 */
export function fakeShell(handlers: Record<string, ShellHandler>) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[command];
    if (!handler) throw `unknown command ${command}`;
    return handler(args);
  });
  window.__TOVRA__ = { invoke };
  return {
    invoke,
    count: (command: string) => invoke.mock.calls.filter(([c]) => c === command).length,
  };
}

export const SETTINGS = {
  poll_interval: 30,
  permission_mode: 'propose',
  available_permission_modes: [
    { id: 'observe', label: 'Watch only', desc: 'Diagnose and explain, never propose a change.' },
    { id: 'propose', label: 'Propose fixes', desc: 'Nothing runs until you approve it.' },
    {
      id: 'prepare',
      name: 'Prepare low-risk fixes',
      description: 'Freezes low-risk plans at once.',
    },
  ],
  slack_webhook: 'https://hooks.slack.example/…x9Qz',
  discord_webhook: '',
  pagerduty_key: '',
};

/** The settings screen at `settings/<parts>` inside a test application. */
export function renderSettings(parts: string[], app: Partial<AppState> = {}) {
  const toast = vi.fn();
  const props = { app: { toast, ...app } };
  const view = render(
    <TestApp {...props}>
      <Settings parts={parts} />
    </TestApp>,
  );
  return {
    ...view,
    toast,
    open: (next: string[]) =>
      view.rerender(
        <TestApp {...props}>
          <Settings parts={next} />
        </TestApp>,
      ),
  };
}
