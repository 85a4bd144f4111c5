import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PollSource } from '../../core/poll';
import * as v from 'valibot';
import { CodeMapResponse, type RepoMap } from './codemap';

type RepoWire = v.InferInput<typeof RepoMap>;

const poll: { current: PollSource<v.InferOutput<typeof CodeMapResponse>> } = {
  current: { data: undefined, error: undefined, loading: true, reload: vi.fn() },
};
const layoutCalls: {
  graph: { children: { id: string }[] };
  resolve: (p: Record<string, { x: number; y: number }>) => void;
}[] = [];
const request = vi.fn();
const toast = vi.fn();
const opened = vi.fn();
const navigate = vi.fn();

vi.mock('../../core/poll', () => ({ usePoll: () => poll.current }));
vi.mock('../../core/scoped', () => ({ useScopedRequest: () => request }));
vi.mock('../../core/opener', () => ({ openExternal: (u: string) => opened(u) }));
vi.mock('../../frame/routes', () => ({ navigate: (p: string) => navigate(p) }));
vi.mock('../../frame/AppContext', () => ({
  useApp: () => ({ project: { id: 'p1', name: 'Shop', repos: ['acme/shop'] }, toast }),
}));
vi.mock('../graph/layoutClient', () => ({
  LayoutCancelled: class extends Error {},
  LayoutWorker: class {
    warm() {}
    dispose() {}
    run(graph: { children: { id: string }[] }) {
      return new Promise((resolve) => layoutCalls.push({ graph, resolve }));
    }
  },
}));

const { CodeMapCard } = await import('./CodeMapCard');
const { sessionLayouts } = await import('../graph/layoutCache');

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

const shop: RepoWire = {
  repo: 'acme/shop',
  branch: 'main',
  sha: 'abcdef0123',
  files: 420,
  scanned_at: Math.floor(Date.now() / 1000) - 60,
  status: 'ready',
  truncated: false,
  blob_url: 'https://github.com/acme/shop/blob/main/',
  summary: 'A web shop.',
  modules: [
    {
      id: 'api',
      name: 'api',
      kind: 'api',
      purpose: 'HTTP API',
      paths: ['services/api'],
      entrypoints: ['services/api/server.ts'],
    },
    {
      id: 'db',
      name: 'db',
      kind: 'data',
      purpose: 'Database access',
      paths: ['services/db'],
      entrypoints: [],
    },
  ],
  edges: [
    {
      source: 'api',
      target: 'db',
      relation: 'imports',
      evidence: { path: 'services/api/x.ts', text: "import { db } from '../db';" },
    },
  ],
  links: [
    {
      module: 'api',
      node: 'k8s:deploy/api',
      proof: { path: 'deploy/api.yaml', text: 'name: shop-api' },
    },
  ],
};
const infra: RepoWire = {
  ...shop,
  repo: 'acme/infra',
  sha: '999',
  blob_url: null,
  modules: [{ id: 'db', name: 'db', kind: 'data', paths: ['tf/db'] }],
  edges: [],
  links: [],
};

function setData(wire: v.InferInput<typeof CodeMapResponse>) {
  const data = v.parse(CodeMapResponse, wire);
  poll.current = { data, error: undefined, loading: false, reload: poll.current.reload };
}

beforeEach(() => {
  layoutCalls.length = 0;
  sessionLayouts.clear();
  poll.current = { data: undefined, error: undefined, loading: true, reload: vi.fn() };
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('CodeMapCard', () => {
  it('offers a scan of the configured repository and reloads after it', async () => {
    setData({ configured: ['acme/shop'], repos: [] });
    render(<CodeMapCard />);
    expect(screen.getByRole('heading', { name: 'No scan yet' })).toBeInTheDocument();
    request.mockResolvedValueOnce({ scanning: ['acme/shop'] });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Scan acme/shop' })));
    expect(request).toHaveBeenCalledWith('/api/codemap/scan', expect.anything(), {
      method: 'POST',
    });
    expect(poll.current.reload).toHaveBeenCalled();
  });

  it('shows a scan in progress, then the map; a poll with the same commit does not lay out again', async () => {
    setData({
      configured: ['acme/shop'],
      repos: [{ ...shop, status: 'scanning', sha: '', modules: [], edges: [], links: [] }],
    });
    const view = render(<CodeMapCard />);
    expect(screen.getByRole('status', { name: 'Scanning' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Scanning…/ })).toBeDisabled();
    expect(layoutCalls).toHaveLength(0);

    setData({ configured: ['acme/shop'], repos: [shop] });
    view.rerender(<CodeMapCard />);
    expect(layoutCalls).toHaveLength(1);
    expect(layoutCalls[0]!.graph.children.map((c) => c.id)).toEqual(['api', 'db']);
    await act(async () => layoutCalls[0]!.resolve({ api: { x: 0, y: 0 }, db: { x: 264, y: 0 } }));
    const card = screen.getByRole('region', { name: 'Code map of acme/shop' });
    expect(card).toHaveTextContent('main @ abcdef0');
    expect(
      within(screen.getByRole('list', { name: 'Module kinds' }))
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['api', 'data']);
    expect(screen.getByRole('group', { name: 'Where this code runs' })).toHaveTextContent(
      'api → k8s:deploy/api proven by deploy/api.yaml: name: shop-api',
    );

    setData({ configured: ['acme/shop'], repos: [{ ...shop, files: 421 }] });
    view.rerender(<CodeMapCard />);
    expect(layoutCalls).toHaveLength(1);
  });

  it('a selected module shows its paths, evidence and runs-as, and survives a repository switch when present', async () => {
    setData({ configured: ['acme/shop', 'acme/infra'], repos: [shop, infra] });
    render(<CodeMapCard />);
    fireEvent.click(
      within(screen.getByRole('complementary', { name: 'Modules' })).getByRole('button', {
        name: /api/,
      }),
    );
    const panel = screen.getByRole('complementary', { name: 'Module api' });
    expect(
      within(panel).getByRole('link', { name: 'Ask Tovra about this module' }),
    ).toHaveAttribute('href', '#/chat/module/api');
    fireEvent.click(within(panel).getByRole('button', { name: 'services/api/server.ts' }));
    expect(opened).toHaveBeenCalledWith(
      'https://github.com/acme/shop/blob/main/services/api/server.ts',
    );
    expect(panel).toHaveTextContent("import { db } from '../db';");
    fireEvent.click(within(panel).getByRole('button', { name: 'k8s:deploy/api' }));
    expect(navigate).toHaveBeenCalledWith('topology');

    // Uses → db selects db; db exists in the other repository, so it stays selected there.
    fireEvent.click(within(panel).getByRole('button', { name: 'db' }));
    expect(screen.getByRole('complementary', { name: 'Module db' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'acme/infra' }));
    const infraPanel = screen.getByRole('complementary', { name: 'Module db' });
    // Without a blob address a path is plain code.
    expect(within(infraPanel).queryByRole('button', { name: 'tf/db' })).toBeNull();
    expect(within(infraPanel).getByText('tf/db').tagName).toBe('CODE');
  });

  it('a failed scan request shows the error toast', async () => {
    setData({ configured: ['acme/shop'], repos: [shop] });
    render(<CodeMapCard />);
    request.mockRejectedValueOnce(new Error('Repository acme/shop is not part of Shop.'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Rescan/ })));
    expect(request).toHaveBeenCalledWith('/api/codemap/scan?repo=acme%2Fshop', expect.anything(), {
      method: 'POST',
    });
    expect(toast).toHaveBeenCalledWith('Repository acme/shop is not part of Shop.', 'error');
  });
});
