import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as v from 'valibot';
import type { PollSource } from '../../core/poll';
import { TopologyResponse } from './topology';

type Wire = v.InferInput<typeof TopologyResponse>;
const poll: { current: PollSource<v.InferOutput<typeof TopologyResponse>> } = {
  current: { data: undefined, error: undefined, loading: true, reload: vi.fn() },
};
const layoutCalls: {
  graph: unknown;
  resolve: (p: Record<string, { x: number; y: number }>) => void;
  reject: (e: Error) => void;
  signal?: AbortSignal;
}[] = [];
const request = vi.fn();
const toast = vi.fn();
const navigate = vi.fn();

vi.mock('../../core/poll', () => ({ usePoll: () => poll.current }));
vi.mock('../../core/scoped', () => ({ useScopedRequest: () => request }));
vi.mock('../../frame/AppContext', () => ({
  useApp: () => ({ project: { id: 'p1', name: 'Shop' }, toast }),
}));
vi.mock('../../frame/routes', () => ({ navigate: (p: string) => navigate(p) }));
vi.mock('../graph/layoutClient', () => ({
  LayoutCancelled: class extends Error {},
  LayoutWorker: class {
    warm() {}
    dispose() {}
    run(graph: unknown, signal?: AbortSignal) {
      return new Promise((resolve, reject) => layoutCalls.push({ graph, resolve, reject, signal }));
    }
  },
}));

const { SystemMap } = await import('./SystemMap');
const { sessionLayouts } = await import('../graph/layoutCache');

beforeAll(() => {
  // The canvas measures itself; jsdom has no layout engine.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

function response(version: number, live: Wire['live']): Wire {
  return {
    snapshot: {
      version,
      created_at: Math.floor(Date.now() / 1000) - 120,
      nodes: [
        {
          id: 'web',
          name: 'Storefront',
          kind: 'frontend',
          connector: 'vercel',
          props: { framework: 'next' },
        },
        {
          id: 'db',
          name: 'Orders DB',
          kind: 'database',
          connector: 'aws',
          props: { engine: 'postgres', tags: [] },
        },
      ],
      edges: [{ source: 'web', target: 'db', relation: 'READS_FROM', provenance: 'discovered' }],
    },
    live,
  };
}

function setData(wire: Wire) {
  const data = v.parse(TopologyResponse, wire);
  poll.current = { data, error: undefined, loading: false, reload: poll.current.reload };
}

function nodeOf(name: string): HTMLElement {
  return screen.getByText(name).closest('.sysmap-node') as HTMLElement;
}

beforeEach(() => {
  layoutCalls.length = 0;
  sessionLayouts.clear();
  request.mockReset();
  toast.mockReset();
  navigate.mockReset();
  poll.current = { data: undefined, error: undefined, loading: true, reload: vi.fn() };
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('SystemMap', () => {
  it('recolours on a same-version poll without laying out again, and lays out a new version', async () => {
    setData(response(1, { web: { severity: 'ok' } }));
    const view = render(<SystemMap />);
    expect(layoutCalls).toHaveLength(1);
    // Nothing is piled at the origin while the layout runs.
    expect(screen.getByRole('status')).toHaveTextContent('Laying out 2 components…');
    expect(screen.queryByText('Orders DB')).toBeNull();
    await act(async () => layoutCalls[0]!.resolve({ web: { x: 0, y: 0 }, db: { x: 400, y: 0 } }));
    expect(screen.queryByText('Laying out 2 components…')).toBeNull();
    expect(nodeOf('Orders DB').className).toContain('sysmap-idle');
    const placed = () =>
      (nodeOf('Orders DB').closest('.react-flow__node') as HTMLElement).style.transform;
    expect(placed()).toContain('400px');

    setData(
      response(1, {
        web: { severity: 'ok' },
        db: { incident: 'inc-7', incident_status: 'open', severity: 'critical' },
      }),
    );
    view.rerender(<SystemMap />);
    expect(nodeOf('Orders DB').className).toContain('sysmap-incident');
    expect(placed()).toContain('400px');
    expect(layoutCalls).toHaveLength(1);

    setData(response(2, {}));
    view.rerender(<SystemMap />);
    expect(layoutCalls).toHaveLength(2);
  });

  it('a failed layout shows its banner and keeps the last positions; a new version clears it', async () => {
    setData(response(1, {}));
    const view = render(<SystemMap />);
    await act(async () => layoutCalls[0]!.resolve({ web: { x: 0, y: 0 }, db: { x: 400, y: 0 } }));
    setData(response(2, {}));
    view.rerender(<SystemMap />);
    await act(async () =>
      layoutCalls[1]!.reject(new Error('The layout took longer than 60 seconds.')),
    );
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Could not lay out the map: The layout took longer than 60 seconds.',
    );
    expect(
      (nodeOf('Orders DB').closest('.react-flow__node') as HTMLElement).style.transform,
    ).toContain('400px');
    setData(response(3, {}));
    view.rerender(<SystemMap />);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed first layout shows its banner over an empty canvas', async () => {
    setData(response(1, {}));
    render(<SystemMap />);
    await act(async () => layoutCalls[0]!.reject(new Error('bad graph')));
    expect(screen.getByRole('alert')).toHaveTextContent('Could not lay out the map: bad graph');
    expect(screen.queryByText('Orders DB')).toBeNull();
    expect(screen.queryByText(/Laying out/)).toBeNull();
  });

  it('drops a layout that arrives after leaving the screen', async () => {
    setData(response(3, {}));
    const view = render(<SystemMap />);
    view.unmount();
    expect(layoutCalls[0]!.signal?.aborted).toBe(true);
  });

  it('keeps the selection across polls and opens the incident from its banner', async () => {
    setData(response(1, {}));
    const view = render(<SystemMap />);
    await act(async () => layoutCalls[0]!.resolve({ web: { x: 0, y: 0 }, db: { x: 400, y: 0 } }));
    fireEvent.click(nodeOf('Orders DB'));
    expect(screen.getByRole('heading', { name: 'Orders DB' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Incident/ })).toBeNull();

    setData(
      response(1, {
        db: { incident: 'inc-7', incident_status: 'diagnosing', summary: 'Connections refused' },
      }),
    );
    view.rerender(<SystemMap />);
    expect(screen.getByRole('heading', { name: 'Orders DB' })).toBeInTheDocument();
    expect(screen.getByText('Connections refused', { selector: 'p' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Incident inc-7 · diagnosing' }));
    expect(navigate).toHaveBeenCalledWith('incidents/inc-7');

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.getByRole('heading', { name: 'How it fits together' })).toBeInTheDocument();
  });

  it('shows the empty state, and discovering reloads with a toast', async () => {
    setData({ snapshot: {} });
    render(<SystemMap />);
    expect(screen.getByRole('heading', { name: 'No map yet' })).toBeInTheDocument();
    request.mockResolvedValueOnce({});
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Discover now' })));
    expect(request).toHaveBeenCalledWith('/api/topology/discover', expect.anything(), {
      method: 'POST',
      body: { enrich: true },
    });
    expect(poll.current.reload).toHaveBeenCalled();
    expect(toast).toHaveBeenCalledWith('Topology refreshed', 'ok');
    expect(layoutCalls).toHaveLength(0);
  });

  it('a failed discovery shows the error toast; a failed first load offers Try again', async () => {
    poll.current = {
      data: undefined,
      error: 'The Tovra core is not reachable.',
      loading: false,
      reload: vi.fn(),
    };
    render(<SystemMap />);
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Could not load the map: The Tovra core is not reachable.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(poll.current.reload).toHaveBeenCalled();
    request.mockRejectedValueOnce(new Error('Discovery is already running'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Rediscover/ })));
    expect(toast).toHaveBeenCalledWith('Discovery is already running', 'error');
  });
});
