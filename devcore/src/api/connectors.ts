import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { PROVIDERS, type Provider } from '../catalog.js';
import {
  addWatch,
  connectionsOf,
  dropConnection,
  findWatch,
  removeAllWatches,
  removeWatch,
  requireProvider,
  requireRoomForWatch,
  saveConnection,
  testCredentials,
  watchesOf,
  targetProblem,
} from '../connectors.js';
import { resolveProject, requireProject, type Project } from '../projects.js';
import { HttpError, type Req } from '../router.js';
import { domainUrl } from '../sim/service-specs.js';
import { BodyReader, projectParamOf, withoutUserInfo, withoutUserInfoDeep } from '../util.js';

/** The connector record of a provider for a project (or the bare catalog without one). */
function record(ctx: Context, p: Provider, project: Project | undefined) {
  const { auth_fields, interval: _i, ...rest } = p;
  const conn = project ? connectionsOf(ctx, project.id)[p.id] : undefined;
  return {
    ...rest,
    status: conn ? 'connected' : 'unconfigured',
    // Identities saved by earlier versions may still carry an address's user info.
    ...(conn ? { identity: withoutUserInfoDeep(conn.identity) } : {}),
    auth_fields: auth_fields.map(({ pattern: _p, rejection: _r, ...f }) => f),
  };
}

/** A watch as clients see it: a password typed into its target address is not shown back. */
function publicWatch<W extends { target: string }>(w: W): W {
  return { ...w, target: withoutUserInfo(w.target) };
}

/** Unscoped catalog reads (the machine check) work before any project exists. */
function optionalProject(ctx: Context, req: Req): Project | undefined {
  const param = projectParamOf(req);
  if (param && param !== 'default') return requireProject(ctx, req);
  return resolveProject(ctx, param);
}

const WORDS = [
  'storefront',
  'checkout-api',
  'cart-worker',
  'infra',
  'design-system',
  'search',
  'recommendations',
  'auth',
  'admin',
  'mobile-app',
  'emails',
  'pricing',
  'inventory',
  'catalog',
  'shipping',
  'returns',
  'analytics',
  'docs',
  'status-page',
  'terraform-modules',
  'helm-charts',
  'load-tests',
  'feature-flags',
  'image-proxy',
];

/** What the provider lists in the connected account. */
function resources(
  project: Project,
  id: string,
): { id: string; name: string; state: string; description?: string }[] {
  switch (id) {
    case 'aws':
      return [
        { id: 'i-0a1b2c3d4e5f67890', name: 'web-1', state: 'running' },
        { id: 'i-0b2c3d4e5f6a78901', name: 'web-2', state: 'running' },
        { id: 'i-0f9e8d7c6b5a43210', name: 'worker-1', state: 'running' },
        { id: 'i-0c3d4e5f6a7b89012', name: 'batch-1', state: 'stopped' },
        { id: 'cloudwatch:alarms', name: 'All CloudWatch alarms', state: '14 alarms' },
      ];
    case 'azure':
      return ['web-vm-1', 'web-vm-2', 'jobs-vm'].map((n) => ({
        id: n,
        name: n,
        state: 'VM running',
      }));
    case 'gcp':
      return ['web-1', 'web-2', 'worker-1'].map((n) => ({ id: n, name: n, state: 'RUNNING' }));
    case 'kubernetes':
      return [
        ...new Set([...project.namespaces, 'shop', 'payments', 'monitoring', 'kube-system']),
      ].map((n) => ({ id: `${n}/*`, name: n, state: 'Active' }));
    case 'redis':
      return [
        { id: 'sessions', name: 'sessions', state: 'master, 2 replicas' },
        { id: 'cache', name: 'cache', state: 'master' },
      ];
    case 'github':
    case 'gitlab': {
      const owner = project.repos[0]?.split('/')[0] ?? 'acme';
      const names = [
        ...new Set([
          ...project.repos.map((r) => r.split('/')[1]!),
          ...WORDS,
          ...WORDS.map((w) => `${w}-legacy`),
        ]),
      ];
      return names.map((n, i) => ({
        id: `${owner}/${n}`,
        name: n,
        state: i % 7 === 3 ? 'archived' : i % 3 === 0 ? 'private' : 'public',
        description: `${n.replace(/-/g, ' ')} for ${owner}`,
      }));
    }
    case 'sentry':
      return ['storefront-web', 'checkout-api', 'cart-worker'].map((n) => ({
        id: n,
        name: n,
        state: 'active',
      }));
    case 'uptimerobot':
      return project.domains.map((d) => ({
        id: domainUrl(d).url,
        name: domainUrl(d).label,
        state: 'up',
      }));
    case 'datadog':
      return [
        { id: '1234567', name: 'Checkout p95 latency', state: 'OK' },
        { id: '2345678', name: 'Storefront 5xx rate', state: 'Warn' },
      ];
    case 'grafana':
      return [{ id: 'abcd1234', name: 'Storefront overview', state: '3 alert rules' }];
    case 'vercel':
      return [
        { id: 'storefront', name: 'storefront', state: 'READY' },
        { id: 'prj_docs', name: 'docs', state: 'READY' },
      ];
    case 'railway':
      return [{ id: 'api', name: 'api', state: 'SUCCESS' }];
    case 'supabase':
      return [{ id: 'abcdefghijklmnop', name: 'acme-prod', state: 'ACTIVE_HEALTHY' }];
    case 'pagerduty':
      return [{ id: 'PABC123', name: 'Storefront', state: 'active' }];
    case 'snyk':
      return [
        {
          id: '8e0f1c2d-3b4a-5c6d-7e8f-9a0b1c2d3e4f',
          name: 'acme/storefront:package.json',
          state: '12 issues',
        },
      ];
    default:
      return [];
  }
}

/** The canonical owner/repo form of what a user typed: a URL, a .git suffix or a case variant. */
function normaliseRepo(text: string): string | null {
  const t = text
    .trim()
    .replace(/^https?:\/\/(www\.)?(github|gitlab)\.com\//i, '')
    .replace(/\.git$/i, '')
    .replace(/\/$/, '');
  return /^[\w.-]+\/[\w.-]+$/.test(t) ? t : null;
}

export function registerConnectors(ctx: Context): void {
  const { router } = ctx;

  router.get('/api/connectors', (req) => {
    const project = optionalProject(ctx, req);
    return { connectors: PROVIDERS.map((p) => record(ctx, p, project)) };
  });

  router.get('/api/connectors/:id', (req) => {
    const p = requireProvider(req.params.id!);
    return { connector: record(ctx, p, optionalProject(ctx, req)) };
  });

  router.post('/api/connectors/:id/connect', (req) => {
    const p = requireProvider(req.params.id!);
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body ?? {});
    b.done();
    const { values, identity } = testCredentials(ctx, project.id, p, b.obj);
    saveConnection(ctx, project.id, p.id, { values, identity });
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'connector.connect',
      actor: 'operator',
      summary: `Connected ${p.name} as ${typeof identity === 'string' ? identity : JSON.stringify(identity)}`,
    });
    return { identity };
  });

  router.post('/api/connectors/:id/disconnect', (req) => {
    const p = requireProvider(req.params.id!);
    const project = requireProject(ctx, req);
    if (!dropConnection(ctx, project.id, p.id))
      throw new HttpError(409, `${p.name} is not connected.`);
    const stopped = removeAllWatches(ctx, project.id, p.id);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'connector.disconnect',
      actor: 'operator',
      summary: `Disconnected ${p.name}; stopped ${stopped} watches`,
    });
    return { ok: true };
  });

  router.get('/api/connectors/:id/resources', (req) => {
    const p = requireProvider(req.params.id!);
    const project = requireProject(ctx, req);
    if (!connectionsOf(ctx, project.id)[p.id]) throw new HttpError(409, `Connect ${p.name} first.`);
    const list = resources(project, p.id);
    if (!list.length)
      return { resources: [], error: `${p.name} does not list resources; enter a target by hand.` };
    return { resources: list };
  });

  router.get('/api/connectors/:id/check-repo', (req) => {
    const p = requireProvider(req.params.id!);
    if (p.id !== 'github' && p.id !== 'gitlab')
      throw new HttpError(400, `${p.name} does not host repositories.`);
    const project = optionalProject(ctx, req);
    const typed = req.query.get('repo') ?? '';
    const repo = normaliseRepo(typed);
    if (!repo) return { ok: false, reason: 'Use the form owner/repo.' };
    if (!project || !connectionsOf(ctx, project.id)[p.id])
      return { ok: false, reason: `Connect ${p.name} first.` };
    const found = resources(project, p.id).find((r) => r.id.toLowerCase() === repo.toLowerCase());
    if (!found) {
      const owner = repo.split('/')[0]!.toLowerCase();
      const known = resources(project, p.id)[0]?.id.split('/')[0]!.toLowerCase();
      if (owner !== known)
        return { ok: false, reason: `${repo} was not found, or this token cannot read it.` };
      // Repositories of the same owner that the token can see but that were never listed.
      return { ok: true, ...(repo !== typed ? { repo } : {}) };
    }
    if (found.state === 'archived')
      return { ok: false, reason: `${found.id} is archived; Tovra cannot read its CI runs.` };
    return { ok: true, ...(found.id !== typed ? { repo: found.id } : {}) };
  });

  router.get('/api/watch/active', (req) => {
    const project = requireProject(ctx, req);
    return {
      watches: watchesOf(ctx, project.id).map(({ created_at: _c, ...w }) => publicWatch(w)),
    };
  });

  router.post('/api/connectors/:id/watch', (req) => {
    const p = requireProvider(req.params.id!);
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body);
    const target = b.str('target', { required: true, nonBlank: true, max: 500 })?.trim();
    const interval = b.num('interval', { min: 5, max: 86400 });
    b.done();
    if (!p.supports_watch)
      throw new HttpError(400, `${p.name} is used on demand only; it is not polled.`);
    if (!connectionsOf(ctx, project.id)[p.id]) throw new HttpError(409, `Connect ${p.name} first.`);
    requireRoomForWatch(ctx, project.id);
    const w = addWatch(ctx, project.id, p.id, target!, interval ?? (p.interval || 60));
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'watch.add',
      actor: 'operator',
      summary: `Watching ${p.id} ${w.target} every ${w.interval}s`,
    });
    return { watch: publicWatch(w) };
  });

  router.put('/api/connectors/:id/watch', (req) => {
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body);
    const id = b.str('watch_id', { required: true, nonBlank: true });
    const interval = b.num('interval', { required: true, min: 5, max: 86400 });
    b.done();
    const w = findWatch(ctx, project.id, id!);
    w.interval = interval!;
    ctx.store.changed();
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'watch.retime',
      actor: 'operator',
      summary: `${w.target} now polled every ${w.interval}s`,
    });
    return { watch: publicWatch(w) };
  });

  for (const op of ['pause', 'resume'] as const) {
    router.post(`/api/connectors/:id/watch/${op}`, (req) => {
      const project = requireProject(ctx, req);
      const b = new BodyReader(req.body);
      const id = b.str('watch_id', { required: true, nonBlank: true });
      b.done();
      const w = findWatch(ctx, project.id, id!);
      if (op === 'pause') {
        w.status = 'paused';
      } else if (w.status === 'paused') {
        const problem = targetProblem(w.connector, w.target);
        w.status = problem ? 'error' : 'healthy';
        if (problem) w.last_error = problem;
        else delete w.last_error;
      }
      ctx.store.changed();
      recordAudit(ctx, project.id, {
        kind: 'action',
        action: `watch.${op}`,
        actor: 'operator',
        summary: `${op === 'pause' ? 'Paused' : 'Resumed'} ${w.target}`,
      });
      return { watch: publicWatch(w) };
    });
  }

  router.delete('/api/connectors/:id/watch', (req) => {
    const project = requireProject(ctx, req);
    const id = req.query.get('watch_id');
    if (!id)
      throw new HttpError(422, 'watch_id: Field required', [
        { loc: ['query', 'watch_id'], msg: 'Field required', type: 'missing' },
      ]);
    const w = findWatch(ctx, project.id, id);
    removeWatch(ctx, project.id, id);
    recordAudit(ctx, project.id, {
      kind: 'action',
      action: 'watch.stop',
      actor: 'operator',
      summary: `Stopped watching ${w.target}`,
    });
    return { ok: true };
  });
}
