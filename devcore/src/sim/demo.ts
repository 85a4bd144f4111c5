import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { addWatch, saveConnection } from '../connectors.js';
import { addProject, listProjects } from '../projects.js';
import { isoTs, nowS } from '../util.js';
import { faultsOf } from './incident-store.js';
import { startDiagnosis } from './diagnosis.js';
import { advanceIncidents } from './incidents.js';
import { freezePlan } from './plan-review.js';
import type { Fault } from './model.js';
import { discover } from './topology.js';
import { injectFault } from './engine.js';

/*
 * The demo scenario: a project with its connections, watches and a few incidents at different
 * stages, so every screen has something to show on first start.
 */

const DEMO_CREDENTIALS: Record<string, Record<string, string>> = {
  aws: {
    access_key_id: 'AKIAIOSFODNN7EXAMPLE',
    secret_access_key: 'wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEY12',
    region: 'eu-central-1',
  },
  kubernetes: {
    kubeconfig: 'apiVersion: v1\nkind: Config\nclusters:\n- name: prod-eu-1\n',
    context: 'prod-eu-1',
  },
  redis: { url: 'rediss://default:demo@cache.acme.internal:6379' },
  github: { token: 'github_pat_11ACMEDEMO0000000000000000000000' },
  sentry: { token: 'sntrys_demo0000000000000000000000', organization: 'acme' },
  uptimerobot: { api_key: 'u1234567-0123456789abcdef01234567' },
  datadog: {
    api_key: '0123456789abcdef0123456789abcdef',
    app_key: '0123456789abcdef0123456789abcdef01234567',
    site: 'datadoghq.eu',
  },
  vercel: { token: 'AbCdEfGhIjKlMnOpQrStUvWx' },
};

const DEMO_IDENTITIES: Record<string, unknown> = {
  aws: 'arn:aws:iam::418273645512:user/tovra-readonly',
  kubernetes: {
    context: 'prod-eu-1',
    server: 'https://k8s.prod-eu-1.acme.example:6443',
    user: 'tovra',
  },
  redis: 'redis 7.2.4 at cache.acme.internal',
  github: 'acme-ops',
  sentry: 'acme (Sentry organization)',
  uptimerobot: 'ops@acme.example (Pro plan, 50 monitors)',
  datadog: 'Acme Corp on datadoghq.eu',
  vercel: 'Vercel account acme',
};

/** The demo world: one project with connected providers, watches and a few incidents in flight. */
export function seedDemo(ctx: Context) {
  const project = addProject(ctx, {
    id: 'acme-storefront',
    name: 'Acme storefront',
    domains: [
      'shop.acme.example',
      'https://api.acme.example/health',
      'status.acme.example',
      'checkout.acme.example',
    ],
    repos: ['acme/storefront', 'acme/checkout-api'],
    namespaces: ['shop', 'payments'],
    watcher: { kind: 'local', node_id: null },
  });
  const pid = project.id;
  const past = (s: number) => isoTs(nowS() - s);
  recordAudit(ctx, pid, {
    kind: 'action',
    action: 'project.create',
    actor: 'operator',
    summary: 'Created project Acme storefront',
    ts: past(3 * 86400),
  });
  for (const [id, values] of Object.entries(DEMO_CREDENTIALS)) {
    saveConnection(ctx, pid, id, { values, identity: DEMO_IDENTITIES[id] });
    recordAudit(ctx, pid, {
      kind: 'action',
      action: 'connector.connect',
      actor: 'operator',
      summary: `Connected ${id}`,
      ts: past(3 * 86400 - 600),
    });
  }
  const watches: [string, string, number][] = [
    ['aws', 'i-0a1b2c3d4e5f67890', 60],
    ['aws', 'i-0b2c3d4e5f6a78901', 60],
    ['aws', 'i-0f9e8d7c6b5a43210', 60],
    ['aws', 'cloudwatch:alarms', 60],
    ['kubernetes', 'shop/*', 15],
    ['kubernetes', 'payments/*', 15],
    ['redis', 'sessions', 30],
    ['redis', 'cache', 30],
    ['github', 'acme/storefront', 60],
    ['github', 'acme/checkout-api', 60],
    ['sentry', 'storefront-web', 60],
    ['vercel', 'storefront', 60],
  ];
  for (const [c, t, iv] of watches)
    addWatch(ctx, pid, c, t, iv, { last_poll: Math.floor(nowS() - 20) });
  addWatch(ctx, pid, 'datadog', '1234567', 60, {
    status: 'auth_error',
    last_error: 'Datadog answered 403: the application key lacks the monitors_read scope.',
    last_poll: Math.floor(nowS() - 40),
  });
  recordAudit(ctx, pid, {
    kind: 'action',
    action: 'project.activate',
    actor: 'operator',
    summary: `Started ${watches.length + 1} watches`,
    ts: past(3 * 86400 - 300),
  });

  const project2 = listProjects(ctx).find((p) => p.id === pid)!;
  discover(ctx, project2, true);

  // History: a recovered fix, a rollback and a dismissed flake.
  const hist = (
    kind: Fault['kind'],
    entity: string,
    fix: Fault['fix'],
    outcome: Fault['outcome'],
    ago: number,
    end: string,
  ) => {
    const inc = injectFault(ctx, project2, { entity, kind, fix, outcome, lasts: null });
    if (!inc) return;
    inc.opened_at = Math.floor(nowS() - ago);
    inc.timeline[0]!.ts = inc.opened_at;
    const f = faultsOf(ctx, pid).find((x) => x.id === inc._sim.fault_id)!;
    f.cleared_at = nowS() - ago + 1200;
    inc.status = end;
    inc.updated_at = Math.floor(nowS() - ago + 1500);
    inc.timeline.push({
      ts: inc.updated_at,
      kind: end,
      text:
        end === 'recovered'
          ? 'Verified by re-probe: the signals have cleared'
          : end === 'rolled_back'
            ? 'The signals did not clear within 5 minutes; the previous state was restored'
            : 'Dismissed: dismissed from desktop',
    });
    recordAudit(ctx, pid, {
      kind:
        end === 'rolled_back' ? 'rollback' : end === 'recovered' ? 'verification_step' : 'action',
      action: end === 'dismissed' ? 'dismiss' : undefined,
      actor: end === 'dismissed' ? 'operator' : 'verifier',
      incident_id: inc.id,
      status: end === 'recovered' ? 'passed' : undefined,
      summary: `${inc.id} ${end.replace('_', ' ')}`,
    });
  };
  hist('evictions', 'redis:cache', 'edit-configmap', 'recover', 7200, 'recovered');
  hist('crashloop', 'kubernetes:shop/*', 'scale', 'rollback', 26 * 3600, 'rolled_back');
  hist('ci_failure', 'github:acme/storefront', 'none', 'recover', 5 * 3600, 'dismissed');

  // In flight: a crash loop waiting for its diagnosis (which proposes a ConfigMap edit) ...
  injectFault(ctx, project2, {
    entity: 'kubernetes:payments/*',
    kind: 'crashloop',
    fix: 'edit-configmap',
    outcome: 'recover',
    lasts: null,
  });
  // ... a slow storefront whose scale-up plan is frozen and expires in a few minutes ...
  const slow = injectFault(ctx, project2, {
    entity: 'ping:shop.acme.example',
    kind: 'latency',
    fix: 'scale',
    outcome: 'recover',
    lasts: null,
  });
  if (slow) {
    slow.status = 'diagnosing';
    slow._sim.due_at = 0;
    advanceIncidents(ctx, pid);
    if (slow.status === 'awaiting_approval') {
      freezePlan(ctx, slow, 'production', 240);
    }
  }
  // ... and an outage the model could not explain.
  const odd = injectFault(ctx, project2, {
    entity: 'ping:status.acme.example',
    kind: 'down',
    fix: 'abstain',
    lasts: 1800 / ctx.config.speed,
  });
  if (odd) {
    startDiagnosis(ctx, odd, 'tovra');
    odd._sim.due_at = 0;
    advanceIncidents(ctx, pid);
  }
}
