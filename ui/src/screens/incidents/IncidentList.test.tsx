import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LiveContext, type LiveState } from '../../frame/LiveContext';
import Screen from './index';
import { renderWithApp } from './testkit';
import * as v from 'valibot';
import { Incident } from '../../domain/incidents/schema';
import type { IncidentWire } from '../../domain/incidents/types';

function live(wire: IncidentWire[] | undefined, error?: string): LiveState {
  const list = wire ? v.parse(v.array(Incident), wire) : undefined;
  return {
    incidents: {
      data: list ? { incidents: list } : undefined,
      error,
      loading: false,
      reload: vi.fn(),
    },
    liveEvents: [],
    samples: [],
    live: true,
    counts: { open: 0, waiting: 0 },
  } as unknown as LiveState;
}

const rows: IncidentWire[] = [
  {
    id: 'inc-1',
    title: 'API errors',
    status: 'awaiting_approval',
    opened_at: Date.now() / 1000 - 300,
    entities: ['api', 'db', 'cache'],
    connectors: ['k8s', 'github'],
    events: [{}, {}, {}],
    timeline: [{ ts: 1, kind: 'opened', text: 'Opened from 3 signals' }],
  },
  { id: 'inc-2', title: 'Old outage', status: 'recovered', opened_at: 0, timeline: [] },
];

afterEach(() => cleanup());

describe('incident list', () => {
  it('shows active rows by default and closed ones on the switch', () => {
    renderWithApp(
      <LiveContext.Provider value={live(rows)}>
        <Screen parts={[]} />
      </LiveContext.Provider>,
    );
    expect(document.querySelector('.pf-crumb')).toHaveTextContent('Acme / Incidents');
    expect(screen.getByText('API errors')).toBeInTheDocument();
    expect(screen.getByText('inc-1 · api, db')).toBeInTheDocument();
    expect(screen.getByText('3 from k8s, github')).toBeInTheDocument();
    expect(screen.getByText('awaiting approval')).toBeInTheDocument();
    expect(screen.getByText('5m ago')).toBeInTheDocument();
    expect(screen.queryByText('Old outage')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'closed' }));
    expect(screen.getByText('Old outage')).toBeInTheDocument();
    expect(screen.queryByText('API errors')).toBeNull();
  });

  it.each([
    ['active', 'Nothing open'],
    ['closed', 'No closed incidents yet'],
  ])('shows the %s empty state', (filter, title) => {
    renderWithApp(
      <LiveContext.Provider value={live([])}>
        <Screen parts={[]} />
      </LiveContext.Provider>,
    );
    fireEvent.click(screen.getByRole('button', { name: filter }));
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
  });

  it('opens a row with Enter', () => {
    renderWithApp(
      <LiveContext.Provider value={live(rows)}>
        <Screen parts={[]} />
      </LiveContext.Provider>,
    );
    fireEvent.keyDown(screen.getByText('API errors').closest('tr')!, { key: 'Enter' });
    expect(window.location.hash).toBe('#/incidents/inc-1');
  });

  it('shows the loading gate failure when the list never loaded', () => {
    renderWithApp(
      <LiveContext.Provider value={live(undefined, 'The Tovra core is not reachable.')}>
        <Screen parts={[]} />
      </LiveContext.Provider>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Could not load this: The Tovra core is not reachable.',
    );
  });
});
