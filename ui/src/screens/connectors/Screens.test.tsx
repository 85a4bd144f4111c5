import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { ConnectorRecord } from './catalog/types';
import Screen from './index';
import { connector, fakeCore, renderInApp } from './testkit';

const RECORDS: ConnectorRecord[] = [
  connector({ id: 'github', name: 'GitHub', category: 'cicd', status: 'connected' }),
  connector({ id: 'aws', name: 'AWS', category: 'infrastructure', status: 'unconfigured' }),
  connector({
    id: 'pingdom',
    name: 'Pingdom',
    category: 'monitoring',
    color: undefined,
    description: 'Uptime checks.',
  }),
  connector({ id: 'mystery', name: 'Mystery', category: 'databases', status: 'connected' }),
  connector({ id: 'kubernetes', name: 'Kubernetes', category: 'infrastructure', status: 'error' }),
];

const WATCHES = [
  { watch_id: '1', connector: 'github', target: 'acme/a', interval: 60, status: 'healthy' },
  { watch_id: '2', connector: 'kubernetes', target: 'shop/*', interval: 15, status: 'healthy' },
  { watch_id: '3', connector: 'kubernetes', target: 'pay/*', interval: 15, status: 'paused' },
  { watch_id: '4', connector: 'kubernetes', target: 'ops/*', interval: 15, status: 'healthy' },
];

function listCore(records = RECORDS) {
  return fakeCore((call) => {
    if (call.path === '/api/connectors') return { body: { connectors: records } };
    if (call.path === '/api/watch/active') return { body: { watches: WATCHES } };
    return undefined;
  });
}

describe('connectors list', () => {
  it('groups by category in the fixed order, counts connected and watched services', async () => {
    listCore();
    renderInApp(<Screen parts={[]} />);
    const groups = await screen.findAllByRole('region');
    expect(groups.map((g) => within(g).getByRole('heading').textContent)).toEqual([
      'Infrastructure',
      'Monitoring',
      'Code & CI',
    ]);
    expect(
      within(groups[0]!)
        .getAllByRole('link')
        .map((a) => a.getAttribute('href')),
    ).toEqual(['#/connectors/aws', '#/connectors/kubernetes']);
    expect(screen.queryByText('Mystery')).toBeNull();
    // "Mystery" is connected but not listed: the count still includes it.
    expect(screen.getByText('3 connected')).toBeInTheDocument();
    expect(await screen.findByText('3 services watched')).toBeInTheDocument();
    expect(screen.getByText('1 service watched')).toBeInTheDocument();
    const aws = screen.getByRole('link', { name: /AWS/ });
    expect(within(aws).getByText('not connected')).toHaveClass('chip-grey');
    expect(aws).not.toHaveClass('on');
    expect(screen.getByRole('link', { name: /Kubernetes/ })).toHaveClass('on');
    expect(document.querySelector('.pf-crumb')).toHaveTextContent('Acme / Connectors');
  });

  it('filters to connected records and back', async () => {
    listCore();
    const user = userEvent.setup();
    renderInApp(<Screen parts={[]} />);
    await screen.findByText('AWS');
    const all = screen.getByRole('button', { name: 'all' });
    const connected = screen.getByRole('button', { name: 'connected' });
    expect(all).toHaveAttribute('aria-pressed', 'true');
    await user.click(connected);
    expect(connected).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByText('AWS')).toBeNull();
    expect(screen.getByText('Kubernetes')).toBeInTheDocument();
    expect(screen.getByText('GitHub')).toBeInTheDocument();
    await user.click(all);
    expect(screen.getByText('AWS')).toBeInTheDocument();
  });

  it('with nothing connected the connected filter shows only the hint line', async () => {
    listCore(RECORDS.map((r) => ({ ...r, status: 'unconfigured' })));
    const user = userEvent.setup();
    renderInApp(<Screen parts={[]} />);
    await screen.findByText('AWS');
    await user.click(screen.getByRole('button', { name: 'connected' }));
    expect(
      screen.getByText('Nothing is connected yet. Switch to All to see every provider.'),
    ).toBeInTheDocument();
    expect(screen.queryAllByRole('region')).toHaveLength(0);
  });

  it('opens a tile with the Space key', async () => {
    listCore();
    const user = userEvent.setup();
    renderInApp(<Screen parts={[]} />);
    const tile = await screen.findByRole('link', { name: /GitHub/ });
    tile.focus();
    await user.keyboard(' ');
    expect(window.location.hash).toBe('#/connectors/github');
  });

  it('shows the loading gate failure when the list cannot load', async () => {
    fakeCore(() => ({ status: 500, body: { message: 'store broken' } }));
    renderInApp(<Screen parts={[]} />);
    expect(await screen.findByText('Could not load this: store broken')).toBeInTheDocument();
  });
});

describe('connector page', () => {
  function pageCore(answer: unknown) {
    return fakeCore((call) => {
      if (call.path.startsWith('/api/connectors/') && !call.path.includes('/resources'))
        return { body: answer };
      if (call.path === '/api/watch/active') return { body: { watches: [] } };
      if (call.path.endsWith('/resources')) return { body: { resources: [] } };
      return undefined;
    });
  }

  it('accepts the wrapped record and shows the system spec', async () => {
    pageCore({
      connector: connector({ status: 'connected', read_capabilities: ['stats', 'gpu_probe'] }),
    });
    renderInApp(<Screen parts={['aws']} />);
    expect(await screen.findByText(/Tovra reads EC2 instance state/)).toBeInTheDocument();
    expect(document.querySelector('.pf-crumb')).toHaveTextContent('Acme / Connectors / AWS');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('AWS');
    expect(screen.getByText('Infrastructure')).toBeInTheDocument();
    const spec = screen.getByRole('region', { name: 'System spec' });
    expect(within(spec).getByText('Metrics')).toBeInTheDocument();
    expect(within(spec).getByText('gpu probe')).toBeInTheDocument();
    expect(within(spec).getByText('Run an action')).toHaveClass('chip-amber');
    expect(within(spec).getByText(/Every change needs your approval/)).toBeInTheDocument();
    expect(within(spec).getByText('Alarms firing')).toBeInTheDocument();
    expect(
      within(spec).getByText(
        'CloudWatch publishes EC2 basics every 5 minutes, so CPU updates at that pace.',
      ),
    ).toBeInTheDocument();
    expect(within(spec).getByText('Region (optional)')).toBeInTheDocument();
    expect(within(spec).getByText('Access key ID')).toBeInTheDocument();
    expect(within(spec).getByText('every 60s by default')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Provider site' })).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'All connectors' })).toHaveAttribute(
      'href',
      '#/connectors',
    );
    expect(await screen.findByText('Services')).toBeInTheDocument();
  });

  it('copes with an unknown provider: description, raw category, no metrics, 60 s', async () => {
    pageCore(
      connector({
        id: 'pingdom',
        name: 'Pingdom',
        category: 'synthetics',
        description: 'Uptime checks.',
        write_capabilities: [],
        docs_url: undefined,
      }),
    );
    const { container } = renderInApp(<Screen parts={['pingdom']} />);
    expect(
      await screen.findByText('Uptime checks.', { selector: '.connectors-how p' }),
    ).toBeInTheDocument();
    expect(screen.getByText('synthetics')).toBeInTheDocument();
    expect(screen.getByText('Nothing. Read-only.')).toBeInTheDocument();
    expect(screen.getByText('every 60s by default')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Provider site' })).toBeNull();
    expect(container.querySelector('.connectors-how img')).toBeNull();
    expect(container.querySelector('.connectors-how svg')).not.toBeNull();
  });

  it('a provider without watch support is on demand only and has no watch manager', async () => {
    pageCore(connector({ id: 'runpod', name: 'RunPod', supports_watch: false }));
    renderInApp(<Screen parts={['runpod']} />);
    expect(await screen.findByText('On demand only, during diagnosis')).toBeInTheDocument();
    expect(
      screen.getByText('Used during CI and incident diagnosis; it is not polled.'),
    ).toBeInTheDocument();
    expect(screen.queryByText('Services')).toBeNull();
  });

  it('shows the id as title before the record loads', () => {
    fakeCore(() => new Promise(() => undefined));
    renderInApp(<Screen parts={['aws']} />);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('aws');
    expect(document.querySelector('.pf-crumb')).toHaveTextContent('Acme / Connectors / aws');
  });
});
