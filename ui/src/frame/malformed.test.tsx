/**
 * One malformed answer costs one screen its data: the screen shows its load error naming the
 * field, the frame and sidebar stay, and another route still works.
 */
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetConnection } from '../core/connection';
import { AppChooser } from '../startup/AppChooser';
import { AppProvider } from './AppContext';

vi.mock('../core/live', () => ({ openLiveEvents: () => () => undefined }));

const now = Math.floor(Date.now() / 1000);
const incident = { id: 'inc-1', title: 'API down', status: 'open', opened_at: now - 60 };
const good: Record<string, unknown> = {
  '/api/projects': {
    projects: [{ id: 'acme', name: 'Acme', watcher: { kind: 'local', node_id: null } }],
  },
  '/api/health': { version: 'test' },
  '/api/incidents': { incidents: [incident] },
  '/api/incidents/inc-1': { incident },
  '/api/audit': {
    entries: [{ seq: 1, ts: '2026-01-01T00:00:00Z', kind: 'action', actor: 'tovra' }],
    chain: { intact: true },
  },
  '/api/connectors': {
    connectors: [{ id: 'aws', name: 'AWS', category: 'infrastructure', status: 'unconfigured' }],
  },
  '/api/connectors/aws': {
    id: 'aws',
    name: 'AWS',
    category: 'infrastructure',
    status: 'unconfigured',
    auth_fields: [],
  },
  '/api/watch/active': { watches: [] },
  '/api/telemetry': { updated_at: now, services: [] },
  '/api/dashboard/activity': { events: [] },
  '/api/codemap': { configured: [], repos: [] },
  '/api/topology': { snapshot: null, live: {} },
};

let broken: { path: string; body: unknown } | undefined;

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

beforeEach(() => {
  forgetConnection();
  sessionStorage.clear();
  localStorage.clear();
  broken = undefined;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL) => {
    const path = new URL(String(input), 'http://core.test').pathname;
    const body = broken?.path === path ? broken.body : good[path];
    return body === undefined
      ? new Response('{"message":"Not found"}', { status: 404 })
      : new Response(JSON.stringify(body), { status: 200 });
  });
});

const cases: Array<[string, string, string, unknown, string]> = [
  [
    'incident list',
    '#/incidents',
    '/api/incidents',
    { incidents: [{ ...incident, title: 5 }] },
    'incidents[0].title should be text, not a number',
  ],
  [
    'incident detail',
    '#/incidents/inc-1',
    '/api/incidents/inc-1',
    { incident: { ...incident, opened_at: 'soon' } },
    'incident.opened_at should be a number, not text',
  ],
  [
    'audit trail',
    '#/audit',
    '/api/audit',
    { entries: [{ seq: 1, ts: null, kind: null, actor: 'x' }], chain: { intact: true } },
    'entries[0].ts should be text, not null',
  ],
  [
    'connectors',
    '#/connectors',
    '/api/connectors',
    { connectors: [{ id: 'aws', status: 'x' }] },
    'connectors[0].name is missing',
  ],
  [
    'connector page',
    '#/connectors/aws',
    '/api/connectors/aws',
    { id: 'aws', name: 'AWS', status: 'x', auth_fields: [{ label: 'Key' }] },
    'auth_fields[0].key is missing',
  ],
  [
    'system map',
    '#/topology',
    '/api/topology',
    { snapshot: { version: 1, nodes: [{ id: 'n', name: 'n', kind: 7 }] } },
    'snapshot.nodes[0].kind should be text, not a number',
  ],
  [
    'dashboard services',
    '#/overview',
    '/api/telemetry',
    { updated_at: now, services: [{ entity: 'e', metrics: {} }] },
    'services[0].name is missing',
  ],
  [
    'code map',
    '#/overview/code',
    '/api/codemap',
    { repos: [{ repo: 'a/b', status: 'ready', sha: 5 }] },
    'repos[0].sha should be text, not a number',
  ],
];

describe('a malformed answer', () => {
  it.each(cases)(
    'on the %s shows its load error, keeps the frame, and another route works',
    async (_name, route, path, body, field) => {
      broken = { path, body };
      window.history.replaceState(null, '', `/${route}`);
      render(
        <AppProvider>
          <AppChooser />
        </AppProvider>,
      );
      const text = `Unexpected answer from the core: ${field}`;
      expect(
        // The map's code loads on first use, which can take a while on a busy machine.
        await screen.findByText(
          new RegExp(text.replace(/[[\].]/g, '\\$&')),
          {},
          { timeout: 20_000 },
        ),
      ).toBeInTheDocument();
      expect(screen.queryByText('This view failed to render')).toBeNull();
      const nav = screen.getByRole('navigation', { name: 'Main' });
      expect(
        screen.getByRole('button', { name: 'Switch project. Current: Acme' }),
      ).toBeInTheDocument();

      const other = route.startsWith('#/audit') ? /Connectors/ : /Audit trail/;
      await userEvent.click(within(nav).getByRole('link', { name: other }));
      await act(async () => undefined);
      const heading = route.startsWith('#/audit') ? 'Connectors' : 'Audit trail';
      expect(await screen.findByRole('heading', { level: 1, name: heading })).toBeInTheDocument();
      expect(screen.queryByText(/Unexpected answer from the core/)).toBeNull();
    },
  );
});
