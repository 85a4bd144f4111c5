import type { Edge, Module } from './map.js';

/*
 * The made-up repositories a scan finds: an application or an infrastructure repository, with its
 * modules and the lines that prove each link.
 */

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

export function appTemplate(owner: string, short: string): Template {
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

export function infraTemplate(owner: string, short: string): Template {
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
