import type { Context } from '../context.js';
import { connectionsOf, watchesOf } from '../connectors.js';
import { provider } from '../catalog.js';
import type { Project } from '../projects.js';
import { domainUrl, WORKLOADS } from './service-specs.js';

/*
 * The components and links a discovery finds, made up from the project's domains, connections and
 * watches.
 */

export interface TNode {
  id: string;
  name: string;
  kind: string;
  connector: string;
  props: Record<string, unknown>;
  /** Telemetry entity whose health colours this node (not sent). */
  entity?: string;
}

export interface TEdge {
  source: string;
  target: string;
  relation: string;
  provenance: 'discovered' | 'inferred';
  reason: string;
}

/** What discovery finds in the project's connected infrastructure right now. */
export function discoverGraph(ctx: Context, project: Project) {
  const conn = connectionsOf(ctx, project.id);
  const watches = watchesOf(ctx, project.id);
  const nodes: TNode[] = [];
  const edges: TEdge[] = [];
  const errors: Record<string, string> = {};
  const add = (n: TNode) => {
    if (!nodes.some((x) => x.id === n.id)) nodes.push(n);
  };
  const link = (source: string, target: string, relation: string, reason = '') =>
    edges.push({
      source,
      target,
      relation,
      provenance: reason ? 'inferred' : 'discovered',
      reason,
    });

  const domains = project.domains.map((d) => domainUrl(d).label);
  for (const d of domains) {
    add({
      id: `domain:${d}`,
      name: d,
      kind: 'domain',
      connector: conn.uptimerobot ? 'uptimerobot' : 'probe',
      props: { url: `https://${d}` },
      entity: `ping:${d}`,
    });
  }
  let entry: string | null = null;
  if (conn.aws) {
    add({
      id: 'cdn:storefront',
      name: 'storefront CloudFront',
      kind: 'cdn',
      connector: 'aws',
      props: { type: 'CloudFront', price_class: 'PriceClass_100' },
    });
    add({
      id: 'lb:storefront-alb',
      name: 'storefront-alb',
      kind: 'load_balancer',
      connector: 'aws',
      props: { type: 'application', scheme: 'internet-facing' },
    });
    link('cdn:storefront', 'lb:storefront-alb', 'ORIGIN');
    entry = 'cdn:storefront';
    add({
      id: 'db:orders',
      name: 'orders-postgres',
      kind: 'database',
      connector: 'aws',
      props: { engine: 'postgres 15.4', type: 'db.r6g.large', multi_az: true },
    });
    for (const w of watches.filter((x) => x.connector === 'aws' && x.target.startsWith('i-'))) {
      add({
        id: `ec2:${w.target}`,
        name: w.target,
        kind: 'instance',
        connector: 'aws',
        props: { type: 'm6i.large', state: 'running', zone: 'eu-central-1a' },
        entity: `aws:${w.target}`,
      });
      link('lb:storefront-alb', `ec2:${w.target}`, 'TARGET');
    }
  }
  if (conn.vercel) {
    add({
      id: 'frontend:storefront',
      name: 'storefront',
      kind: 'frontend',
      connector: 'vercel',
      props: { framework: 'next.js', region: 'fra1' },
    });
    if (entry) link(entry, 'frontend:storefront', 'SERVES');
  }
  if (conn.kubernetes) {
    add({
      id: 'platform:k8s',
      name: 'prod-eu-1',
      kind: 'platform',
      connector: 'kubernetes',
      props: { type: 'kubernetes 1.29', nodes: 6 },
    });
    add({
      id: 'ingress:nginx',
      name: 'ingress-nginx',
      kind: 'ingress',
      connector: 'kubernetes',
      props: { namespace: 'ingress-nginx', class: 'nginx' },
    });
    if (conn.aws) link('lb:storefront-alb', 'ingress:nginx', 'FORWARDS_TO');
    const nss = new Set([
      ...project.namespaces,
      ...watches.filter((w) => w.connector === 'kubernetes').map((w) => w.target.split('/')[0]!),
    ]);
    for (const ns of nss) {
      const wl = WORKLOADS[ns] ?? `${ns}-api`;
      const svc = `service:${ns}/${wl}`;
      add({
        id: svc,
        name: wl,
        kind: 'service',
        connector: 'kubernetes',
        props: { namespace: ns, type: 'ClusterIP', port: 8080 },
      });
      add({
        id: `workload:${ns}/${wl}`,
        name: `${wl} deployment`,
        kind: 'workload',
        connector: 'kubernetes',
        props: { namespace: ns, replicas: 3, ready: 3, image: `ghcr.io/acme/${wl}:main` },
        entity: `kubernetes:${ns}/*`,
      });
      link('ingress:nginx', svc, 'ROUTES_TO');
      link(svc, `workload:${ns}/${wl}`, 'SELECTS');
      link('platform:k8s', `workload:${ns}/${wl}`, 'RUNS');
      if (conn.aws)
        link(
          `workload:${ns}/${wl}`,
          'db:orders',
          'CONNECTS_TO',
          `${wl} logs show connections to orders-postgres`,
        );
      if (conn.vercel && ns === 'shop')
        link('frontend:storefront', svc, 'CALLS', 'the storefront bundle calls this API host');
    }
    if (nss.has('payments')) {
      link(
        'workload:payments/checkout-api',
        'external:api.stripe.com',
        'CALLS',
        'outbound HTTPS to api.stripe.com in the logs',
      );
    }
    for (const d of domains) link(`domain:${d}`, entry ?? 'ingress:nginx', 'RESOLVES_TO');
  } else if (entry) {
    for (const d of domains) link(`domain:${d}`, entry, 'RESOLVES_TO');
  }
  if (conn.redis) {
    for (const w of watches.filter((x) => x.connector === 'redis')) {
      add({
        id: `cache:${w.target}`,
        name: w.target,
        kind: 'cache',
        connector: 'redis',
        props: { engine: 'redis 7.2', maxmemory: '256mb' },
        entity: `redis:${w.target}`,
      });
      const user = nodes.find(
        (n) => n.kind === 'workload' && (w.target === 'sessions' ? n.id.includes('shop') : true),
      );
      if (user)
        link(
          user.id,
          `cache:${w.target}`,
          'READS_FROM',
          `${user.name.split(' ')[0]} reads keys with the prefix ${w.target}:`,
        );
    }
  }
  if (conn.supabase) {
    add({
      id: 'db:supabase',
      name: 'supabase',
      kind: 'database',
      connector: 'supabase',
      props: { engine: 'postgres 15 (Supabase)' },
    });
  }
  for (const host of ['github', 'gitlab'] as const) {
    if (!conn[host]) continue;
    for (const r of project.repos) {
      add({
        id: `repo:${r}`,
        name: r,
        kind: 'repository',
        connector: host,
        props: { default_branch: 'main' },
        entity: `${host}:${r}`,
      });
      const wl = nodes.find(
        (n) => n.kind === 'workload' && r.includes(n.name.split(' ')[0]!.split('-')[0]!),
      );
      if (wl)
        link(
          wl.id,
          `repo:${r}`,
          'DEPLOYED_FROM',
          `the image tag of ${wl.name.split(' ')[0]} matches the latest commit of ${r}`,
        );
    }
  }
  if (conn.sentry) {
    for (const w of watches.filter((x) => x.connector === 'sentry')) {
      add({
        id: `sentry:${w.target}`,
        name: w.target,
        kind: 'error_tracking',
        connector: 'sentry',
        props: { platform: 'javascript-nextjs' },
        entity: `sentry:${w.target}`,
      });
      const from =
        nodes.find((n) => n.kind === 'frontend') ?? nodes.find((n) => n.kind === 'workload');
      if (from) link(from.id, `sentry:${w.target}`, 'REPORTS_ERRORS_TO');
    }
  }
  if (conn.datadog) {
    add({
      id: 'datadog:monitors',
      name: 'Datadog monitors',
      kind: 'monitoring',
      connector: 'datadog',
      props: { monitors: 14 },
    });
    const failing = watches.find(
      (w) => w.connector === 'datadog' && w.status !== 'healthy' && w.status !== 'paused',
    );
    if (failing?.last_error) errors.datadog = failing.last_error;
  }
  for (const id of Object.keys(conn)) {
    if (!provider(id)) errors[id] = 'Unknown provider';
  }
  return { nodes, edges, errors };
}
