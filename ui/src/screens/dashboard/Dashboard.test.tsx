import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import * as v from 'valibot';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PollSource } from '../../core/poll';
import type { LiveEvent } from '../../core/types';
import type { LiveState } from '../../frame/LiveContext';
import { TestApp } from '../../frame/testing';
import { fakeCore, testScope } from '../incidents/testkit';
import { Incident } from '../../domain/incidents/schema';
import type { IncidentWire } from '../../domain/incidents/types';
import type { ServiceTelemetry } from '../telemetry/types';

type ServiceWire = v.InferInput<typeof ServiceTelemetry>;
import Dashboard from './index';

const NOW = Math.floor(Date.now() / 1000);

const incidents: IncidentWire[] = [
  { id: 'INC-1', title: 'API slow', status: 'open', opened_at: NOW - 600, connectors: ['probe'] },
  {
    id: 'INC-2',
    title: 'Checkout crash loop',
    status: 'awaiting_approval',
    opened_at: NOW - 3 * 3600 - 1200,
    connectors: ['kubernetes', 'sentry'],
    diagnosis: { diagnosis: { summary: 'The pods run out of memory' } },
    proposal: {
      action_id: 'edit-configmap',
      target: 'payments/checkout',
      risk: 'low',
      blast_radius: ['checkout'],
    },
  },
  { id: 'INC-3', title: 'Status page down', status: 'abstained', opened_at: NOW - 60 },
  {
    id: 'INC-4',
    title: 'Cache evicting',
    status: 'recovered',
    opened_at: NOW - 9000,
    updated_at: NOW - 7200,
  },
];

const ping = (entity: string, latency: number, status = 'ok'): ServiceWire => ({
  entity,
  name: entity,
  connector: 'probe',
  kind: 'http',
  widget: 'ping',
  status,
  metrics: {
    latency_ms: {
      unit: 'ms',
      last: latency,
      points: [
        [NOW - 30, latency],
        [NOW, latency],
      ],
    },
  },
});

const connectors = [
  { id: 'aws', name: 'AWS', status: 'connected', color: '#FF9900' },
  { id: 'datadog', name: 'Datadog', status: 'connected' },
  { id: 'gcp', name: 'Google Cloud', status: 'unconfigured' },
];
const watches = [
  { watch_id: 'w1', connector: 'aws', target: 'i-1', interval: 60, status: 'healthy' },
  {
    watch_id: 'w2',
    connector: 'datadog',
    target: '123',
    interval: 60,
    status: 'auth_error',
    last_error: 'Datadog answered 403.',
  },
  { watch_id: 'w3', connector: 'aws', target: 'i-2', interval: 60, status: 'paused' },
];

interface CoreData {
  telemetry?: (range: string) => { status?: number; body: unknown };
  watches?: unknown[] | Error;
  connectors?: unknown[];
  activity?: LiveEvent[] | Error;
}

function serve(data: CoreData = {}) {
  return fakeCore((req) => {
    const range = /^\/api\/telemetry\?range=(\w+)/.exec(req.path)?.[1];
    if (range) return data.telemetry?.(range) ?? { body: { updated_at: NOW, services: [] } };
    if (req.path.startsWith('/api/watch/active')) {
      return data.watches instanceof Error
        ? { status: 500, body: { message: data.watches.message } }
        : { body: { watches: data.watches ?? [] } };
    }
    if (req.path.startsWith('/api/connectors'))
      return { body: { connectors: data.connectors ?? [] } };
    if (req.path.startsWith('/api/dashboard/activity')) {
      return data.activity instanceof Error
        ? { status: 503, body: { message: data.activity.message } }
        : { body: { events: data.activity ?? [] } };
    }
    return undefined;
  });
}

function source(
  list: IncidentWire[] | undefined,
  error?: string,
): PollSource<{ incidents: v.InferOutput<typeof Incident>[] }> {
  return {
    data: list ? { incidents: v.parse(v.array(Incident), list) } : undefined,
    error,
    loading: !list && !error,
    reload: vi.fn(),
  };
}

function show(parts: string[] = [], live: Partial<LiveState> = {}, name = 'Acme') {
  const project = {
    id: 'acme',
    name,
    domains: ['a.example', 'b.example'],
    repos: [],
    namespaces: [],
  };
  const tree = (p: string[], l: Partial<LiveState>) => (
    <TestApp
      app={{ scope: testScope, project, projects: [project] }}
      live={{ incidents: source(incidents), ...l }}
    >
      <Dashboard parts={p} />
    </TestApp>
  );
  const view = render(tree(parts, live));
  return {
    ...view,
    again: (p: string[], l: Partial<LiveState> = live) => view.rerender(tree(p, l)),
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const banner = () => screen.getByRole('region', { name: 'Decisions waiting' });
const kpi = (label: string) => screen.getByText(label).closest('.db-kpi') as HTMLElement;

describe('dashboard', () => {
  it('holds the banner and the counts back until the incidents and watches have answered', async () => {
    serve({ watches, connectors });
    show([], { incidents: source(undefined) });
    expect(screen.getAllByRole('status', { name: 'Loading decisions' })).toHaveLength(2);
    expect(screen.queryByRole('region', { name: 'Decisions waiting' })).toBeNull();
    expect(within(kpi('open incidents')).getByText('—')).toBeInTheDocument();
    // The watches answer, the incidents still have not: the banner still waits.
    expect(await within(kpi('watches healthy')).findByText('1/2')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Decisions waiting' })).toBeNull();
  });

  it('shows the incidents failure with Try again where the banner goes', async () => {
    serve({ watches });
    const live = { incidents: source(undefined, 'incidents.3.status: expected a string') };
    show([], live);
    const alerts = await screen.findAllByRole('alert');
    expect(alerts[0]).toHaveTextContent(
      'Could not load this: incidents.3.status: expected a string',
    );
    await userEvent.click(within(alerts[0]!).getByRole('button', { name: 'Try again' }));
    expect(live.incidents.reload).toHaveBeenCalled();
  });

  it.each([
    [
      'the core refuses',
      { status: 500, body: { message: 'Telemetry store unavailable' } },
      'Could not load this: Telemetry store unavailable',
    ],
    [
      'one point of one series is malformed',
      {
        body: {
          updated_at: NOW,
          services: [
            {
              ...ping('a', 10),
              metrics: { latency_ms: { unit: 'ms', last: 10, points: [[NOW, 'slow']] } },
            },
          ],
        },
      },
      'Could not load this: Unexpected answer from the core: services[0].metrics.latency_ms.points should be a list of [time, value] number pairs',
    ],
  ])('keeps the banner, the rail and the other KPIs when %s', async (_name, answer, shown) => {
    serve({ watches, connectors, telemetry: () => answer });
    show();
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(within(banner()).getByRole('heading')).toHaveTextContent(
      '1 decision need your attention',
    );
    expect(within(kpi('median response time')).getByText('—')).toBeInTheDocument();
    expect(within(kpi('services failing')).getByText('—')).toBeInTheDocument();
    expect(within(kpi('open incidents')).getByText('3')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Pending decisions' })).toBeInTheDocument();
  });

  it('guides a new user on an empty project', async () => {
    serve();
    show([], { incidents: source([]) }, 'Fresh');
    expect(await screen.findByText('No watches yet')).toBeInTheDocument();
    expect(within(banner()).getByRole('link', { name: 'Watchers' })).toHaveAttribute(
      'href',
      '#/watchers',
    );
    expect(banner()).toHaveTextContent('Nothing is being monitored. Start watches from Watchers.');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Fresh');
    expect(screen.getByText('0 connectors')).toBeInTheDocument();
    expect(await screen.findByText('No services to show yet')).toBeInTheDocument();
    expect(within(kpi('watches healthy')).getByText('0/0')).toBeInTheDocument();
    expect(within(kpi('median response time')).getByText('—')).toBeInTheDocument();
    expect(screen.getByText('Nothing is waiting for you.')).toBeInTheDocument();
    expect(
      screen.getByText('Fixes appear here once the signals that opened the incident have cleared.'),
    ).toBeInTheDocument();
  });

  it('puts the pending decisions first: banner, counter and rows that open the incident', async () => {
    serve({
      watches,
      connectors,
      telemetry: () => ({
        body: {
          updated_at: NOW,
          services: [ping('a', 10), ping('b', 40, 'critical'), ping('c', 20), ping('d', 30)],
        },
      }),
    });
    show();
    const heading = within(
      await screen.findByRole('region', { name: 'Decisions waiting' }),
    ).getByRole('heading');
    expect(heading).toHaveTextContent('1 decision need your attention');
    expect(within(heading).getByText('1 decision')).toHaveClass('db-accent-text');
    expect(banner()).toHaveTextContent('Oldest has waited 3h');
    expect(banner()).toHaveClass('db-banner-accent');

    expect(screen.getByLabelText('2 pending')).toHaveTextContent('2');
    const rail = screen.getByRole('complementary', { name: 'Decision rail' });
    const rows = within(rail)
      .getAllByRole('link')
      .filter((a) => a.classList.contains('db-pending'));
    expect(rows.map((r) => [r.getAttribute('href'), r.textContent])).toEqual([
      ['#/incidents/INC-2', 'INC-2Checkout crash looplow'],
      ['#/incidents/INC-3', 'INC-3Status page downneeds a human'],
    ]);
    // Abstained without a proposal: the medium glyph.
    expect(rows[1]!.querySelector('svg')).toHaveAttribute('data-risk', 'medium');
    expect(rows[0]!.querySelector('svg')).toHaveAttribute('data-risk', 'low');
    expect(within(rail).getByRole('link', { name: 'Audit trail' })).toHaveAttribute(
      'href',
      '#/audit',
    );
    expect(within(rail).getByText('Cache evicting')).toBeInTheDocument();
  });

  it('fills the KPIs and the sub line from the sources', async () => {
    serve({
      watches,
      connectors,
      telemetry: () => ({
        body: {
          updated_at: NOW,
          services: [ping('a', 10), ping('b', 40, 'critical'), ping('c', 20), ping('d', 30)],
        },
      }),
    });
    show();
    expect(within(kpi('open incidents')).getByText('3')).toBeInTheDocument();
    expect(kpi('open incidents').getAttribute('href')).toBe('#/incidents');
    expect(await within(kpi('median response time')).findByText('30')).toBeInTheDocument();
    expect(within(kpi('services failing')).getByText('1')).toBeInTheDocument();
    const watchKpi = await within(kpi('watches healthy')).findByText('1/2');
    expect(watchKpi).toHaveClass('db-warn-text');
    expect(screen.getByText('2 domains')).toBeInTheDocument();
    expect(await screen.findByText('2 connectors')).toBeInTheDocument();
    expect(screen.getByText('2 watches')).toBeInTheDocument();
  });

  it('counts a service turned critical by a live sample before the next poll', async () => {
    serve({ telemetry: () => ({ body: { updated_at: NOW, services: [ping('a', 10)] } }) });
    const view = show();
    expect(await within(kpi('services failing')).findByText('0')).toBeInTheDocument();
    view.again([], { samples: [{ entity: 'a', metric: 'up', unit: '', value: 0, ts: NOW + 5 }] });
    expect(within(kpi('services failing')).getByText('1')).toBeInTheDocument();
  });

  it('redraws the services for another time range and keeps it across tabs', async () => {
    const { sent } = serve({
      telemetry: (range) => ({ body: { updated_at: NOW, services: [ping(`svc-${range}`, 10)] } }),
    });
    const view = show(['services']);
    expect(await screen.findByRole('article', { name: 'svc-1h, healthy' })).toBeInTheDocument();
    const range = screen.getByRole('group', { name: 'Time range' });
    expect(within(range).getByRole('button', { name: '1h' })).toHaveAttribute(
      'aria-pressed',
      'true',
    );
    await userEvent.click(within(range).getByRole('button', { name: '24h' }));
    expect(await screen.findByRole('article', { name: 'svc-24h, healthy' })).toBeInTheDocument();
    expect(screen.queryByRole('article', { name: 'svc-1h, healthy' })).toBeNull();
    expect(sent.some((r) => r.path.startsWith('/api/telemetry?range=24h&project_id=acme'))).toBe(
      true,
    );

    view.again(['activity']);
    expect(screen.queryByRole('group', { name: 'Time range' })).toBeNull();
    view.again(['services']);
    expect(
      within(screen.getByRole('group', { name: 'Time range' })).getByRole('button', {
        name: '24h',
      }),
    ).toHaveAttribute('aria-pressed', 'true');
  });

  it.each([
    [[], 'Services'],
    [['nonsense'], 'Services'],
    [['code'], 'Code map'],
    [['activity'], 'Activity'],
  ])('route %j marks the %s tab', (parts, label) => {
    serve();
    show(parts);
    const tabs = screen.getByRole('navigation', { name: 'Dashboard views' });
    expect(within(tabs).getByRole('link', { current: 'page' })).toHaveTextContent(label);
    expect(
      within(tabs)
        .getAllByRole('link')
        .map((a) => a.getAttribute('href')),
    ).toEqual(['#/overview/services', '#/overview/code', '#/overview/activity']);
  });
});

describe('activity view', () => {
  const live: LiveEvent[] = [
    {
      event_id: 'e2',
      timestamp: '2025-06-01T10:00:02Z',
      connector: 'kubernetes',
      summary: 'OOMKilled',
      severity: 'critical',
    },
    {
      event_id: '',
      timestamp: '2025-06-01T10:00:01Z',
      connector: 'probe',
      summary: 'slow',
      severity: 'warning',
    },
  ];
  const recent: LiveEvent[] = [
    {
      event_id: 'e2',
      timestamp: '2025-06-01T10:00:02Z',
      connector: 'kubernetes',
      summary: 'OOMKilled again',
      severity: 'critical',
    },
    {
      event_id: '',
      timestamp: '2025-06-01T10:00:01Z',
      connector: 'probe',
      summary: 'slow',
      severity: 'warning',
    },
    {
      event_id: 'e0',
      timestamp: '2025-06-01T09:59:00Z',
      connector: 'aws',
      summary: 'CPU high',
      severity: 'info',
    },
  ];

  it('shows the most urgent incident, the degraded connector and the merged feed', async () => {
    const { sent } = serve({ watches, connectors, activity: recent });
    show(['activity'], { liveEvents: live });
    const urgent = screen.getByRole('link', { name: 'Most urgent: Checkout crash loop' });
    expect(urgent).toHaveAttribute('href', '#/incidents/INC-2');
    expect(urgent).toHaveTextContent('INC-2 · opened 3h ago · kubernetes, sentry');
    expect(urgent).toHaveTextContent('awaiting approval');
    expect(urgent).toHaveTextContent('The pods run out of memory');
    expect(urgent).toHaveTextContent(
      'Proposed: edit-configmap on payments/checkout · low risk · blast radius 1',
    );

    expect(await screen.findByText('1 healthy, 1 degraded')).toBeInTheDocument();
    const tiles = screen.getAllByRole('listitem').filter((li) => li.classList.contains('db-tile'));
    expect(tiles.map((t) => t.textContent)).toEqual(['AWS', 'Datadog']);
    expect(within(tiles[1]!).getByRole('img', { name: 'Degraded' })).toBeInTheDocument();
    expect(tiles[1]).toHaveClass('db-tile-bad');
    expect(
      screen.getByText(
        (_, el) =>
          el?.textContent === 'Datadog is degraded. Datadog answered 403.' && el.tagName === 'SPAN',
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Manage' })).toHaveAttribute('href', '#/connectors');

    const feed = await screen.findByText('CPU high');
    const rows = [...feed.closest('ol')!.querySelectorAll('li')];
    expect(rows.map((r) => r.querySelector('.db-event-text')!.textContent)).toEqual([
      'kubernetes OOMKilled',
      'probe slow',
      'aws CPU high',
    ]);
    expect(rows.map((r) => r.className)).toEqual([
      'db-event db-event-critical',
      'db-event db-event-warning',
      'db-event db-event-none',
    ]);
    expect(
      sent.filter((r) => r.path.startsWith('/api/dashboard/activity?limit=30&project_id=acme')),
    ).toHaveLength(1);
  });

  it('falls back to empty lists when watches, connectors and activity fail', async () => {
    serve({ watches: new Error('boom'), activity: new Error('Activity unavailable') });
    show(['activity'], { incidents: source([]), liveEvents: live.slice(0, 1) });
    expect(screen.getByText('No open incidents')).toBeInTheDocument();
    expect(
      screen.getByText('Anything critical that Tovra correlates opens an incident here.'),
    ).toBeInTheDocument();
    expect(await screen.findByText('No connectors yet.')).toBeInTheDocument();
    expect(await screen.findByText('No watches yet')).toBeInTheDocument();
    // The failed activity leaves the live events alone.
    await act(async () => undefined);
    expect(screen.getByText('OOMKilled')).toBeInTheDocument();
    expect(screen.queryByText('Waiting for the first event…')).toBeNull();
  });

  it('waits for the first event when there is none', async () => {
    serve({ connectors });
    show(['activity'], { incidents: source([]) });
    expect(await screen.findByText('Waiting for the first event…')).toBeInTheDocument();
  });
});
