import { act, cleanup, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LiveContext, type LiveState } from '../../frame/LiveContext';
import { fakeCore, renderWithApp } from '../incidents/testkit';
import Screen from './index';
import type * as v from 'valibot';
import type { LiveSample, ServiceTelemetry } from './types';

type Wire = v.InferInput<typeof ServiceTelemetry>;

const series = (last: number, unit = '', points: [number, number][] = [[1, last], [2, last]]) => ({ unit, last, points });

const services: Wire[] = [
  { entity: 'ping:shop', name: 'shop.example', connector: 'probe', kind: 'http', widget: 'ping', status: 'ok', metrics: { up: series(1), latency_ms: series(123.4, 'ms'), status_code: series(0), uptime_7d: series(99.5, '%') }, availability: 0 },
  { entity: 'ping:api', name: 'api.example', connector: 'probe', kind: 'http', widget: 'ping', status: 'warning', incident: 'inc-3', metrics: { latency_ms: series(80, 'ms'), status_code: series(200) } },
  { entity: 'ec2:web', name: 'web-1', connector: 'aws', kind: 'ec2_instance', widget: 'instance', status: 'ok', metrics: { cpu_percent: series(93, '%'), network_in_bytes: series(1536), status_check_failed: series(0) } },
  { entity: 'redis:cache', name: 'cache', connector: 'redis', kind: 'redis', widget: 'cache', status: 'unknown', metrics: { memory_ratio: series(0.8), connected_clients: series(12) } },
  { entity: 'k8s:shop', name: 'shop', connector: 'kubernetes', kind: 'namespace', widget: 'pods', status: 'ok', metrics: { pods_ready: series(2), memory_bytes: series(1048576) } },
  { entity: 'gh:repo', name: 'acme/web', connector: 'github', kind: 'repository', widget: 'generic', status: 'ok', metrics: { up: series(1), open_prs: series(4), coverage: series(81.5, '%') } },
  { entity: 'dep:x', name: 'x', connector: 'vercel', kind: 'deployment', widget: 'generic', status: 'ok', metrics: { up: series(1) } },
];

function liveWith(samples: LiveSample[]): LiveState {
  return { incidents: {} as never, liveEvents: [], samples, live: true, counts: { open: 0, waiting: 0 } } as unknown as LiveState;
}

function serve(list: Wire[], connectors: { status: string }[] = [{ status: 'configured' }]) {
  return fakeCore((req) => {
    if (req.path.startsWith('/api/telemetry?range=1h')) return { body: { updated_at: 1000, services: list } };
    if (req.path.startsWith('/api/connectors')) return { body: { connectors } };
    return undefined;
  });
}

function show(samples: LiveSample[] = []) {
  return renderWithApp(
    <LiveContext.Provider value={liveWith(samples)}>
      <Screen parts={[]} />
    </LiveContext.Provider>,
  );
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('services view', () => {
  it('draws the response table worst first with its cells', async () => {
    serve(services);
    show();
    const table = await screen.findByRole('table', { name: 'Response time, status and availability per endpoint' });
    // Generic services with an up probe count as endpoints too.
    expect(screen.getByText('4 endpoints, probed every 30 s')).toBeInTheDocument();
    const rows = within(table).getAllByRole('row').slice(1);
    expect(rows.map((r) => r.textContent?.trim())).toEqual([
      expect.stringMatching(/^api\.example80 ms.*200—$/),
      expect.stringMatching(/^acme\/webno response.*——$/),
      expect.stringMatching(/^shop\.example123 ms.*down0%$/),
      expect.stringMatching(/^xno response/),
    ]);
    expect(within(rows[0]!).getByRole('button', { name: 'api.example' })).toBeInTheDocument();
  });

  it('lays out each card by its widget', async () => {
    serve(services);
    show();
    const ping = await screen.findByRole('article', { name: 'shop.example, healthy' });
    expect(within(ping).getByText('ping · shop.example')).toBeInTheDocument();
    expect(within(ping).getByText('no response')).toBeInTheDocument();
    expect(within(ping).getByText('0%')).toBeInTheDocument();
    expect(within(ping).getByText('99.5%')).toBeInTheDocument();
    expect(within(ping).getByRole('link', { name: 'Ask Tovra about shop.example' })).toHaveAttribute('href', '#/chat/service/ping%3Ashop');

    const api = screen.getByRole('article', { name: 'api.example, degraded' });
    expect(within(api).getByRole('button', { name: 'inc-3' })).toBeInTheDocument();

    const web = screen.getByRole('article', { name: 'web-1, healthy' });
    expect(within(web).getByText('CloudWatch · ec2_instance')).toBeInTheDocument();
    expect(within(web).getByRole('img', { name: 'CPU: 93%' }).querySelector('.tm-gauge-fill')).toHaveStyle({ stroke: 'var(--crt)' });
    expect(within(web).getByText('1.5 KB')).toBeInTheDocument();
    expect(within(web).getByText('passing')).toBeInTheDocument();
    expect(within(web).getAllByText('not measured')).toHaveLength(1);

    const cache = screen.getByRole('article', { name: 'cache, no data' });
    expect(within(cache).getByRole('img', { name: 'Memory: 80%' }).querySelector('.tm-gauge-fill')).toHaveStyle({ stroke: 'var(--wn)' });

    const pods = screen.getByRole('article', { name: 'shop, healthy' });
    expect(within(pods).getByText('Kubernetes namespace')).toBeInTheDocument();
    expect(within(pods).getByText('of — pods ready')).toBeInTheDocument();
    expect(within(pods).getByText('1.0 MB')).toBeInTheDocument();

    const repo = screen.getByRole('article', { name: 'acme/web, healthy' });
    expect(within(repo).getByText('open prs')).toBeInTheDocument();
    expect(within(repo).getByText('81.5%')).toBeInTheDocument();
    expect(within(repo).getByRole('img', { name: 'acme/web open prs: 4 now, 2 samples' })).toBeInTheDocument();

    const bare = screen.getByRole('article', { name: 'x, healthy' });
    expect(within(bare).getByText('No samples yet. Tovra records them each time this service is polled.')).toBeInTheDocument();
  });

  it('turns a service critical on a live up = 0 sample before the next poll', async () => {
    serve(services);
    show([{ entity: 'ping:shop', metric: 'up', value: 0, ts: 1005, unit: '' }]);
    const card = await screen.findByRole('article', { name: 'shop.example, failing' });
    expect(card).toHaveClass('tm-card-critical');
    expect(within(card).getByText('failing')).toBeInTheDocument();
  });

  it.each([
    [[{ status: 'configured' }], 'Waiting for the first measurements'],
    [[{ status: 'unconfigured' }], 'No services to show yet'],
  ])('shows the right empty state for connectors %o', async (connectors, title) => {
    serve([], connectors);
    show();
    expect(await screen.findByRole('heading', { name: title })).toBeInTheDocument();
  });
});

describe('a long services view', () => {
  // jsdom lays nothing out: give the grid a width and a place, and the page an observer.
  let gridTop = 0;
  beforeEach(() => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1000);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains('tm-grid') ? gridTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) };
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const many: Wire[] = Array.from({ length: 300 }, (_, i) => ({
    entity: `ping:svc-${i}`,
    name: `svc-${String(i).padStart(3, '0')}`,
    connector: 'probe',
    kind: 'http',
    widget: 'ping',
    status: 'ok',
    metrics: { latency_ms: series(10 + i, 'ms') },
  }));

  it('draws only the rows near the viewport and follows the scrolling', { timeout: 20_000 }, async () => {
    gridTop = 0;
    serve(many);
    show();
    const table = await screen.findByRole('table', { name: 'Response time, status and availability per endpoint' });
    expect(table).toHaveAttribute('aria-rowcount', '301');
    // 768 px of viewport and 600 px either side: 28 rows of 49 px, 6 rows of 3 cards.
    expect(within(table).getAllByRole('row').filter((r) => r.hasAttribute('aria-rowindex'))).toHaveLength(29);
    const cards = () => screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'));
    expect(cards()).toHaveLength(18);
    expect(cards()[0]).toBe('svc-000, healthy');
    const grid = document.querySelector('.tm-grid') as HTMLElement;
    expect(grid.style.gridTemplateColumns).toBe('repeat(3, minmax(0, 1fr))');
    expect(grid.style.paddingTop).toBe('0px');
    // 94 rows of 3 cards (252 px + 16 px gap) not drawn below.
    expect(grid.style.paddingBottom).toBe(`${(100 - 6) * 268}px`);

    // Ten card rows down: rows 7 to 15 are drawn (the overscan reaches two back).
    gridTop = -2680;
    await act(async () => {
      window.dispatchEvent(new Event('scroll'));
      await new Promise((r) => requestAnimationFrame(r));
    });
    expect(cards()[0]).toBe('svc-021, healthy');
    expect(cards()).toHaveLength(27);
    expect(grid.style.paddingTop).toBe(`${7 * 268}px`);
  });
});
