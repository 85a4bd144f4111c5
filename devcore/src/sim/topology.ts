import type { Context } from '../context.js';
import { connectionsOf } from '../connectors.js';
import type { Project } from '../projects.js';
import { canonicalJson, nowS, sha256 } from '../util.js';
import { storedIncidents } from './incident-store.js';
import { CLOSED } from './model.js';
import { servicesOf } from './services.js';
import { cloudAvailable } from './settings-store.js';
import { type TEdge, type TNode, discoverGraph } from './topology-graph.js';

/*
 * The system map as the core keeps it: discovered snapshots with their layout and summary, and the
 * map joined with live service health.
 */

export interface Snapshot {
  version: number;
  created_at: number;
  nodes: Omit<TNode, 'entity'>[];
  edges: TEdge[];
  view?: { summary: string; groups: { name: string; tier: string; node_ids: string[] }[] };
  origins?: { countries: { country: string; count: number }[] };
  errors?: Record<string, string>;
}

interface Stored {
  version: number;
  graph_hash: string;
  snapshot: Snapshot;
  entities: Record<string, string>;
}

const topo = (ctx: Context) => ctx.store.section<Record<string, Stored>>('topology', () => ({}));

function viewFor(nodes: TNode[]): Snapshot['view'] {
  const ids = (pred: (n: TNode) => boolean) => nodes.filter(pred).map((n) => n.id);
  const groups = [
    {
      name: 'Edge and entry',
      tier: 'edge',
      node_ids: ids((n) => ['domain', 'cdn', 'load_balancer', 'ingress'].includes(n.kind)),
    },
    { name: 'Storefront', tier: 'frontend', node_ids: ids((n) => n.kind === 'frontend') },
    { name: 'Shop', tier: 'service', node_ids: ids((n) => n.id.includes(':shop/')) },
    {
      name: 'Checkout and payments',
      tier: 'service',
      node_ids: ids((n) => n.id.includes(':payments/')),
    },
    {
      name: 'Data',
      tier: 'data',
      node_ids: ids((n) => n.kind === 'database' || n.kind === 'cache'),
    },
    {
      name: 'Observability',
      tier: 'observability',
      node_ids: ids((n) => n.kind === 'error_tracking' || n.kind === 'monitoring'),
    },
  ].filter((g) => g.node_ids.length);
  return { summary: mapSummary(nodes), groups };
}

/** What the map shows, in a sentence: the demo shop's path, or what a young project has so far. */
function mapSummary(nodes: TNode[]): string {
  const has = (kind: string) => nodes.some((n) => n.kind === kind);
  if (has('ingress') && has('database')) {
    return 'Traffic enters through the CDN and the load balancer, reaches the cluster through ingress-nginx and splits into the shop and the checkout services. Both read the orders database; sessions live in Redis. Errors are reported to Sentry.';
  }
  if (nodes.length === 0) return '';
  const counts = new Map<string, number>();
  for (const n of nodes) counts.set(n.kind, (counts.get(n.kind) ?? 0) + 1);
  const plural = (word: string) =>
    /[^aeiou]y$/.test(word) ? `${word.slice(0, -1)}ies` : `${word}s`;
  const parts = [...counts].map(([kind, k]) => {
    const word = kind.replace(/_/g, ' ');
    return `${k} ${k === 1 ? word : plural(word)}`;
  });
  const list =
    parts.length > 1 ? `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}` : parts[0];
  const cloud = nodes.some((n) => n.kind !== 'domain' && n.kind !== 'repository');
  return cloud
    ? `So far: ${list}.`
    : `So far: ${list}. Connect a cloud account or a cluster to see what serves them.`;
}

const ORIGINS = [
  ['DE', 412],
  ['US', 380],
  ['GB', 122],
  ['FR', 97],
  ['NL', 64],
  ['PL', 51],
  ['SE', 33],
  ['ES', 30],
  ['IT', 22],
  ['AT', 18],
  ['CH', 12],
  ['BE', 9],
] as const;

/**
 * Runs a discovery and keeps its snapshot. A discovery someone asked for is always a new version
 * with its own time, also when it found the same graph: the map follows the version, and
 * "Rediscover" must show that it ran. The background refresh (`onlyChanges`) moves the version
 * on only when the graph changed, so an unchanged map is not laid out again.
 */
export function discover(
  ctx: Context,
  project: Project,
  enrich: boolean,
  onlyChanges = false,
): Snapshot {
  const { nodes, edges, errors } = discoverGraph(ctx, project);
  const all = topo(ctx);
  const prev = all[project.id];
  const hash = sha256(
    canonicalJson({
      nodes: nodes.map((n) => [n.id, n.kind, n.name, n.connector]),
      edges: edges.map((e) => [e.source, e.target, e.relation, e.provenance]),
    }),
  );
  const sameGraph = prev && prev.graph_hash === hash;
  const keep = onlyChanges && sameGraph;
  const version = keep ? prev.version : (prev?.version ?? 0) + 1;
  const snapshot: Snapshot = {
    version,
    // With milliseconds, so two discoveries within a second still differ.
    created_at: keep ? prev.snapshot.created_at : Math.round(nowS() * 1000) / 1000,
    nodes: nodes.map(({ entity: _e, ...n }) => n),
    edges,
  };
  if (enrich && cloudAvailable(ctx) && nodes.length) snapshot.view = viewFor(nodes);
  else if (prev?.snapshot.view && sameGraph) snapshot.view = prev.snapshot.view;
  if (connectionsOf(ctx, project.id).sentry) {
    snapshot.origins = { countries: ORIGINS.map(([country, count]) => ({ country, count })) };
  }
  if (Object.keys(errors).length) snapshot.errors = errors;
  const entities: Record<string, string> = {};
  for (const n of nodes) if (n.entity) entities[n.id] = n.entity;
  all[project.id] = { version, graph_hash: hash, snapshot, entities };
  ctx.store.changed();
  return snapshot;
}

export function hasSnapshot(ctx: Context, projectId: string): boolean {
  return !!topo(ctx)[projectId];
}

/** The last snapshot with the live state of each node that a service or an incident colours. */
export function topologyOf(ctx: Context, project: Project) {
  const stored = topo(ctx)[project.id];
  if (!stored) return { snapshot: null, live: {} };
  const services = new Map(servicesOf(ctx, project.id).map((s) => [s.entity, s]));
  const incidents = storedIncidents(ctx, project.id).filter((i) => !CLOSED.has(i.status));
  const live: Record<
    string,
    { incident: string; incident_status: string; severity: string; summary: string }
  > = {};
  for (const n of stored.snapshot.nodes) {
    const entity = stored.entities[n.id];
    const svc = entity ? services.get(entity) : undefined;
    const inc = incidents.find(
      (i) => (entity && i.entities.includes(entity)) || i.entities.some((e) => n.id.endsWith(e)),
    );
    if (!svc && !inc) continue;
    const severity =
      svc?.status === 'critical'
        ? 'critical'
        : svc?.status === 'warning'
          ? 'warning'
          : svc?.status === 'unknown'
            ? 'unknown'
            : 'ok';
    if (!inc && svc?.status === 'unknown') continue;
    live[n.id] = {
      incident: inc?.id ?? '',
      incident_status: inc?.status ?? '',
      severity: inc ? 'critical' : severity,
      summary: inc ? inc.title : svc ? summaryOf(svc) : '',
    };
  }
  return { snapshot: stored.snapshot, live };
}

function summaryOf(s: ReturnType<typeof servicesOf>[number]): string {
  const v = (k: string) => s.metrics[k]?.last;
  switch (s.widget) {
    case 'ping':
      return v('up') === 0
        ? 'Not answering'
        : `${Math.round(v('latency_ms') ?? 0)} ms, HTTP ${v('status_code') ?? '—'}`;
    case 'pods':
      return `${v('pods_ready') ?? '?'}/${v('pods_total') ?? '?'} pods ready, ${v('restarts') ?? 0} restarts`;
    case 'cache':
      return `memory ${Math.round((v('memory_ratio') ?? 0) * 100)}%, ${v('connected_clients') ?? 0} clients`;
    case 'instance':
      return `CPU ${Math.round(v('cpu_percent') ?? 0)}%`;
    default:
      return s.status === 'ok' ? 'Healthy' : s.status;
  }
}
