import crypto from 'node:crypto';
import type { Context } from '../context.js';
import { HttpError, json } from '../router.js';
import { nowS } from '../util.js';
import { getProject, recordAudit, requireProject, topologyOf } from '../deps.js';

/*
 * The code map, simulated: a scan "reads" a repository over a few seconds (progress visible by
 * polling) and yields modules, links proven by quoted lines and placements on the system map.
 * What a scan ends in is chosen by the repository's name (see `outcomeOf`) or, for every
 * repository, by DEVCORE_CODEMAP_OUTCOME.
 */

export interface Module {
  id: string;
  name: string;
  kind: string;
  purpose: string;
  paths: string[];
  entrypoints: string[];
}

export interface Edge {
  source: string;
  target: string;
  relation: string;
  evidence: { path: string; text: string };
}

export interface Placement {
  module: string;
  node: string;
  proof?: { path: string; text: string };
}

export interface RepoMap {
  repo: string;
  branch: string;
  sha: string;
  files: number;
  scanned_at: number | null;
  status: 'ready' | 'partial' | 'scanning' | 'abstained' | 'failed';
  summary?: string;
  reason?: string;
  truncated: boolean;
  blob_url?: string;
  modules: Module[];
  edges: Edge[];
  links: Placement[];
  /** While scanning: share done (0 to 1) and what the scan is doing. */
  progress?: number;
  phase?: string;
}

export type Outcome = 'ready' | 'partial' | 'failed' | 'abstained' | 'truncated';
const OUTCOMES: Outcome[] = ['ready', 'partial', 'failed', 'abstained', 'truncated'];

/**
 * The knob: DEVCORE_CODEMAP_OUTCOME for every repository, else a word in the repository's name:
 * "partial", "fail", "abstain", "huge" or "monorepo" (truncated file list); anything else is ready.
 */
export function outcomeOf(repo: string, env: NodeJS.ProcessEnv): Outcome {
  const forced = env.DEVCORE_CODEMAP_OUTCOME as Outcome | undefined;
  if (forced && OUTCOMES.includes(forced)) return forced;
  const r = repo.toLowerCase();
  if (r.includes('partial')) return 'partial';
  if (r.includes('fail')) return 'failed';
  if (r.includes('abstain')) return 'abstained';
  if (r.includes('huge') || r.includes('monorepo')) return 'truncated';
  return 'ready';
}

type CodemapState = Record<string, Record<string, RepoMap>>;

const PHASES = [
  'Listing files',
  'Reading files',
  'Finding modules',
  'Verifying links against the code',
  'Placing modules on the system map',
];
const SCAN_MS = 4000;
const TICKS = 10;

export function codemapState(ctx: Context): CodemapState {
  return ctx.store.section<CodemapState>('remote.codemap', () => ({}));
}

/** Every module of a project's maps, with its repository, for the assistant's reads. */
export function modulesOf(ctx: Context, projectId: string): { repo: RepoMap; module: Module }[] {
  return Object.values(codemapState(ctx)[projectId] ?? {}).flatMap((repo) =>
    repo.modules.map((module) => ({ repo, module })),
  );
}

export function registerCodemap(ctx: Context): void {
  const { router } = ctx;
  const state = codemapState(ctx);
  const timers = new Map<string, NodeJS.Timeout>();
  ctx.onShutdown(() => {
    for (const t of timers.values()) clearTimeout(t);
    timers.clear();
  });

  // A scan that was running when the core stopped cannot finish; say so instead of spinning forever.
  for (const repos of Object.values(state)) {
    for (const m of Object.values(repos)) {
      if (m.status !== 'scanning') continue;
      m.status = 'failed';
      m.reason = 'The scan was interrupted when the core stopped.';
      delete m.progress;
      delete m.phase;
    }
  }

  router.get('/api/codemap', (req) => {
    const project = requireProject(ctx, req);
    const held = state[project.id] ?? {};
    const configured = project.repos ?? [];
    const order = [
      ...configured.filter((r) => held[r]),
      ...Object.keys(held).filter((r) => !configured.includes(r)),
    ];
    return { configured, repos: order.map((r) => held[r]) };
  });

  router.post('/api/codemap/scan', (req) => {
    const project = requireProject(ctx, req);
    const configured = project.repos ?? [];
    const one = req.query.get('repo');
    let repos: string[];
    if (one !== null && one !== '') {
      const held = state[project.id]?.[one];
      if (!configured.includes(one) && !held) {
        throw new HttpError(404, `Repository ${one} is not part of ${project.name}.`);
      }
      repos = [one];
    } else {
      if (!configured.length)
        throw new HttpError(
          409,
          `${project.name} has no repositories to scan. Add one to the project first.`,
        );
      repos = configured;
    }
    for (const repo of repos) startScan(project.id, repo);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'codemap.scan',
      actor: 'operator',
      summary: `Started a code map scan of ${repos.join(', ')}`,
    });
    return json({ scanning: repos }, 202);
  });

  function startScan(projectId: string, repo: string): void {
    const key = `${projectId}\u0000${repo}`;
    const repos = (state[projectId] ??= {});
    const prev = repos[repo];
    if (prev?.status === 'scanning' && timers.has(key)) return;
    const outcome = outcomeOf(repo, ctx.config.env);
    const total = outcome === 'truncated' ? 100_000 : 180 + (hashInt(repo) % 900);
    const map: RepoMap = prev ?? {
      repo,
      branch: 'main',
      sha: '',
      files: 0,
      scanned_at: null,
      status: 'scanning',
      truncated: false,
      blob_url: `https://github.com/${repo}/blob/main/`,
      modules: [],
      edges: [],
      links: [],
    };
    map.status = 'scanning';
    map.progress = 0;
    map.phase = PHASES[0];
    repos[repo] = map;
    ctx.store.changed();

    const prevFiles = prev?.files ?? 0;
    let tick = 0;
    const step = () => {
      tick += 1;
      const m = state[projectId]?.[repo];
      if (!m) {
        timers.delete(key);
        return;
      }
      if (tick < TICKS) {
        m.progress = Math.round((tick / TICKS) * 100) / 100;
        m.phase = PHASES[Math.min(PHASES.length - 1, Math.floor((tick / TICKS) * PHASES.length))];
        m.files = Math.round(total * Math.min(1, tick / (TICKS * 0.5)));
        ctx.store.changed();
        timers.set(key, setTimeout(step, SCAN_MS / TICKS / ctx.config.speed));
        return;
      }
      timers.delete(key);
      finishScan(ctx, projectId, m, outcome, total, prevFiles);
    };
    timers.set(key, setTimeout(step, SCAN_MS / TICKS / ctx.config.speed));
  }
}

function hashInt(text: string): number {
  return crypto.createHash('sha256').update(text).digest().readUInt32BE(0);
}

function finishScan(
  ctx: Context,
  projectId: string,
  m: RepoMap,
  outcome: Outcome,
  total: number,
  prevFiles: number,
): void {
  delete m.progress;
  delete m.phase;
  m.scanned_at = Math.floor(nowS());
  delete m.reason;
  const project = getProject(ctx, projectId);
  const nodes: MapNode[] = project
    ? ((topologyOf(ctx, project).snapshot?.nodes ?? []) as MapNode[])
    : [];
  if (outcome === 'failed' || outcome === 'abstained') {
    // The last verified map (if any) stays; only the verdict changes.
    m.status = outcome;
    m.reason =
      outcome === 'failed'
        ? `The code host answered 404 for ${m.repo}: the connected token cannot read this repository.`
        : 'The agent could not verify enough links against the code to stand behind a map.';
    // Nothing new was read into the map; the count belongs to the map still shown.
    m.files = prevFiles;
    ctx.store.changed();
    return;
  }
  const built = buildMap(m.repo, nodes);
  m.sha = crypto.randomBytes(20).toString('hex');
  m.files = total;
  m.truncated = outcome === 'truncated';
  if (outcome === 'partial') {
    m.status = 'partial';
    m.reason = 'Tovra Cloud did not answer, so module purposes could not be written.';
    m.summary = undefined;
    m.modules = built.modules.map((x) => ({ ...x, purpose: `Code under ${x.paths[0]}` }));
    m.edges = built.edges.filter((e) => e.relation === 'imports');
    m.links = [];
  } else {
    m.status = 'ready';
    m.summary = built.summary;
    m.modules = m.truncated
      ? built.modules.slice(0, Math.ceil(built.modules.length * 0.7))
      : built.modules;
    const ids = new Set(m.modules.map((x) => x.id));
    m.edges = built.edges.filter((e) => ids.has(e.source) && ids.has(e.target));
    m.links = built.links.filter((l) => ids.has(l.module));
  }
  ctx.store.changed();
}

interface Template {
  summary: (short: string) => string;
  modules: Module[];
  edges: Edge[];
  /**
   * Module id → the system map node kinds it can run as (in order of preference) and words such a
   * node would carry (none: any node of the kind), with the line that proves it.
   */
  runsAs: Record<
    string,
    { kinds: string[]; words: string[]; proof: { path: string; text: string } }
  >;
}

function appTemplate(owner: string, short: string): Template {
  const scope = `@${owner}`;
  return {
    summary: (s) =>
      `${s} is a web shop: a browser front end, an HTTP API with a checkout flow, a background worker for orders, PostgreSQL for data and Redis as a cache.`,
    modules: [
      {
        id: 'web',
        name: 'web',
        kind: 'ui',
        purpose: 'The browser front end: catalogue pages, the cart and the checkout screens.',
        paths: ['apps/web/src'],
        entrypoints: ['apps/web/src/main.tsx'],
      },
      {
        id: 'api',
        name: 'api',
        kind: 'api',
        purpose: 'HTTP API behind the front end: sessions, catalogue and the order endpoints.',
        paths: ['services/api/src'],
        entrypoints: ['services/api/src/server.ts'],
      },
      {
        id: 'checkout',
        name: 'checkout',
        kind: 'api',
        purpose: 'Prices the cart, takes the payment and places the order.',
        paths: ['services/api/src/checkout'],
        entrypoints: [],
      },
      {
        id: 'orders-worker',
        name: 'orders-worker',
        kind: 'worker',
        purpose: 'Sends confirmations and updates stock after an order is placed.',
        paths: ['services/worker/src'],
        entrypoints: ['services/worker/src/index.ts'],
      },
      {
        id: 'db',
        name: 'db',
        kind: 'data',
        purpose: 'PostgreSQL access and the schema migrations.',
        paths: ['services/api/src/db', 'migrations'],
        entrypoints: [],
      },
      {
        id: 'cache',
        name: 'cache',
        kind: 'data',
        purpose: 'Redis client used to cache catalogue pages and sessions.',
        paths: ['services/api/src/cache'],
        entrypoints: [],
      },
      {
        id: 'shared',
        name: 'shared',
        kind: 'lib',
        purpose: 'Types and helpers shared by the front end, the API and the worker.',
        paths: ['packages/shared/src'],
        entrypoints: [],
      },
      {
        id: 'deploy',
        name: 'deploy',
        kind: 'infra',
        purpose: 'Kubernetes manifests and the Helm chart the services run from.',
        paths: ['deploy/k8s', 'deploy/helm'],
        entrypoints: [],
      },
      {
        id: 'config',
        name: 'config',
        kind: 'config',
        purpose: 'Environment settings per stage.',
        paths: ['config'],
        entrypoints: [],
      },
      {
        id: 'e2e',
        name: 'e2e',
        kind: 'test',
        purpose: 'Browser tests of the checkout path.',
        paths: ['tests/e2e'],
        entrypoints: [],
      },
      {
        id: 'docs',
        name: 'docs',
        kind: 'docs',
        purpose: 'Runbooks and the architecture notes.',
        paths: ['docs'],
        entrypoints: [],
      },
    ],
    edges: [
      {
        source: 'web',
        target: 'api',
        relation: 'calls',
        evidence: {
          path: 'apps/web/src/api/client.ts',
          text: "const API_BASE = import.meta.env.VITE_API_URL ?? '/api';",
        },
      },
      {
        source: 'api',
        target: 'checkout',
        relation: 'routes to',
        evidence: {
          path: 'services/api/src/server.ts',
          text: "app.use('/checkout', checkoutRouter);",
        },
      },
      {
        source: 'checkout',
        target: 'db',
        relation: 'writes',
        evidence: {
          path: 'services/api/src/checkout/place-order.ts',
          text: 'await db.insert(orders).values(order);',
        },
      },
      {
        source: 'checkout',
        target: 'orders-worker',
        relation: 'enqueues',
        evidence: {
          path: 'services/api/src/checkout/place-order.ts',
          text: "await queue.add('order.placed', { orderId: order.id });",
        },
      },
      {
        source: 'orders-worker',
        target: 'db',
        relation: 'reads',
        evidence: {
          path: 'services/worker/src/jobs/order-placed.ts',
          text: 'const order = await db.query.orders.findFirst({ where: eq(orders.id, job.data.orderId) });',
        },
      },
      {
        source: 'api',
        target: 'cache',
        relation: 'imports',
        evidence: {
          path: 'services/api/src/catalogue/routes.ts',
          text: "import { cached } from '../cache';",
        },
      },
      {
        source: 'api',
        target: 'db',
        relation: 'imports',
        evidence: {
          path: 'services/api/src/catalogue/routes.ts',
          text: "import { db } from '../db';",
        },
      },
      {
        source: 'web',
        target: 'shared',
        relation: 'imports',
        evidence: {
          path: 'apps/web/src/cart/Cart.tsx',
          text: `import { formatPrice } from '${scope}/shared';`,
        },
      },
      {
        source: 'api',
        target: 'shared',
        relation: 'imports',
        evidence: {
          path: 'services/api/src/checkout/price.ts',
          text: `import { Money } from '${scope}/shared';`,
        },
      },
      {
        source: 'deploy',
        target: 'api',
        relation: 'deploys',
        evidence: {
          path: 'deploy/k8s/api.yaml',
          text: `image: ghcr.io/${owner}/${short}-api:{{ .Values.tag }}`,
        },
      },
      {
        source: 'e2e',
        target: 'web',
        relation: 'tests',
        evidence: {
          path: 'tests/e2e/checkout.spec.ts',
          text: "await page.goto(process.env.BASE_URL ?? 'http://localhost:3000');",
        },
      },
    ],
    runsAs: {
      web: {
        kinds: ['frontend', 'workload', 'instance'],
        words: ['web', 'front', 'store', 'shop'],
        proof: { path: 'deploy/k8s/web.yaml', text: `name: ${short}-web` },
      },
      api: {
        kinds: ['workload', 'instance'],
        words: ['api', 'backend', 'checkout'],
        proof: { path: 'deploy/k8s/api.yaml', text: `name: ${short}-api` },
      },
      'orders-worker': {
        kinds: ['workload', 'instance'],
        words: ['worker', 'queue', 'jobs', 'batch'],
        proof: { path: 'deploy/k8s/worker.yaml', text: `name: ${short}-worker` },
      },
      db: {
        kinds: ['database'],
        words: [],
        proof: {
          path: 'config/production.env',
          text: 'DATABASE_URL=postgres://app@db.internal:5432/shop',
        },
      },
      cache: {
        kinds: ['cache'],
        words: [],
        proof: { path: 'config/production.env', text: 'REDIS_URL=redis://cache.internal:6379/0' },
      },
    },
  };
}

function infraTemplate(owner: string, short: string): Template {
  return {
    summary: (s) =>
      `${s} holds the infrastructure code: Terraform for the cloud account and Helm values for the cluster.`,
    modules: [
      {
        id: 'network',
        name: 'network',
        kind: 'infra',
        purpose: 'VPC, subnets and the load balancer.',
        paths: ['terraform/network'],
        entrypoints: ['terraform/network/main.tf'],
      },
      {
        id: 'cluster',
        name: 'cluster',
        kind: 'infra',
        purpose: 'The Kubernetes cluster and its node groups.',
        paths: ['terraform/cluster'],
        entrypoints: ['terraform/cluster/main.tf'],
      },
      {
        id: 'database',
        name: 'database',
        kind: 'data',
        purpose: 'The managed PostgreSQL instance and its backups.',
        paths: ['terraform/database'],
        entrypoints: [],
      },
      {
        id: 'charts',
        name: 'charts',
        kind: 'infra',
        purpose: 'Helm values for every service in the cluster.',
        paths: ['helm'],
        entrypoints: [],
      },
      {
        id: 'modules',
        name: 'modules',
        kind: 'lib',
        purpose: 'Terraform modules the stacks share.',
        paths: ['terraform/modules'],
        entrypoints: [],
      },
      {
        id: 'ci',
        name: 'ci',
        kind: 'config',
        purpose: 'The pipeline that plans and applies changes.',
        paths: ['.github/workflows'],
        entrypoints: ['.github/workflows/apply.yml'],
      },
    ],
    edges: [
      {
        source: 'cluster',
        target: 'network',
        relation: 'uses',
        evidence: {
          path: 'terraform/cluster/main.tf',
          text: 'subnet_ids = data.terraform_remote_state.network.outputs.private_subnet_ids',
        },
      },
      {
        source: 'database',
        target: 'network',
        relation: 'uses',
        evidence: {
          path: 'terraform/database/main.tf',
          text: 'vpc_security_group_ids = [data.terraform_remote_state.network.outputs.db_sg_id]',
        },
      },
      {
        source: 'cluster',
        target: 'modules',
        relation: 'imports',
        evidence: { path: 'terraform/cluster/main.tf', text: 'source = "../modules/node-group"' },
      },
      {
        source: 'database',
        target: 'modules',
        relation: 'imports',
        evidence: { path: 'terraform/database/main.tf', text: 'source = "../modules/postgres"' },
      },
      {
        source: 'charts',
        target: 'cluster',
        relation: 'deploys to',
        evidence: {
          path: 'helm/values-production.yaml',
          text: `clusterName: ${owner}-${short}-prod`,
        },
      },
      {
        source: 'ci',
        target: 'charts',
        relation: 'applies',
        evidence: {
          path: '.github/workflows/apply.yml',
          text: 'run: helm upgrade --install -f helm/values-production.yaml',
        },
      },
    ],
    runsAs: {
      network: {
        kinds: ['load_balancer', 'ingress'],
        words: [],
        proof: { path: 'terraform/network/main.tf', text: 'resource "aws_lb" "main" {' },
      },
      database: {
        kinds: ['database'],
        words: [],
        proof: { path: 'terraform/database/main.tf', text: 'resource "aws_db_instance" "main" {' },
      },
      cluster: {
        kinds: ['platform'],
        words: [],
        proof: { path: 'terraform/cluster/main.tf', text: 'resource "aws_eks_cluster" "main" {' },
      },
    },
  };
}

/** A system map node as placements need it. */
export interface MapNode {
  id: string;
  name: string;
  kind: string;
}

/** The modules, proven links and placements a scan of `repo` finds, placed on the project's system map. */
export function buildMap(
  repo: string,
  nodes: MapNode[],
): { summary: string; modules: Module[]; edges: Edge[]; links: Placement[] } {
  const [owner = 'acme', name = repo] = repo.includes('/') ? repo.split('/', 2) : ['acme', repo];
  const short = name.replace(/[^a-z0-9-]/gi, '-').toLowerCase();
  const t = /infra|terraform|ops|platform|deploy/i.test(name)
    ? infraTemplate(owner, short)
    : appTemplate(owner, short);
  const links: Placement[] = [];
  const taken = new Set<string>();
  for (const mod of t.modules) {
    const ra = t.runsAs[mod.id];
    if (!ra) continue;
    let hit: MapNode | undefined;
    for (const kind of ra.kinds) {
      hit = nodes.find(
        (n) =>
          n.kind === kind &&
          !taken.has(n.id) &&
          (!ra.words.length || ra.words.some((w) => `${n.id} ${n.name}`.toLowerCase().includes(w))),
      );
      if (hit) break;
    }
    if (!hit) continue;
    taken.add(hit.id);
    links.push({ module: mod.id, node: hit.id, proof: ra.proof });
  }
  return { summary: t.summary(name), modules: t.modules, edges: t.edges, links };
}
