import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { getProject } from '../projects.js';
import { HttpError } from '../router.js';
import { canonicalJson, isoTs, nowS, randomHex, sha256 } from '../util.js';
import { faultsOf, nextIncidentId, storedIncidents } from './incident-store.js';
import {
  CLOSED,
  type Diagnosis,
  type EvidenceItem,
  type Fault,
  type Incident,
  type Proposal,
  type SignalEvent,
} from './model.js';
import { scopeOf } from './scope-store.js';
import { metricsOf, serviceSpecs, WORKLOADS, type ServiceSpec } from './services.js';
import { simSettings } from './settings-store.js';

/** Simulated durations, in seconds at speed 1. */
export const DURATIONS = {
  diagnose: 6,
  execute: 8,
  verifyStep: 5,
  verifySteps: 3,
  /** Scale and ConfigMap edits are undone when the signals outlast this. */
  rollbackAfter: 300,
  signalEvery: 75,
};

export interface Timing {
  speed: number;
  /** Lifetime of a frozen plan, in real seconds. */
  planTtl: number;
}

export function timingOf(ctx: Context): Timing {
  const ttl = Number(ctx.config.env.DEVCORE_PLAN_TTL_S ?? '900');
  return { speed: ctx.config.speed, planTtl: Number.isFinite(ttl) && ttl > 0 ? ttl : 900 };
}

const due = (ctx: Context, simSeconds: number) => nowS() + simSeconds / ctx.config.speed;

function touch(ctx: Context, i: Incident, kind: string, text: string) {
  const now = nowS();
  i.timeline.push({ ts: Math.floor(now), kind, text });
  i.updated_at = Math.floor(now);
  ctx.store.changed();
}

/** A new signal on a fault's service, as the watcher would report it. */
export function makeSignal(f: Fault, spec: ServiceSpec | undefined, follow: boolean): SignalEvent {
  const name = spec?.name ?? f.entity;
  const ts = isoTs(nowS());
  const id = `evt_${randomHex(6)}`;
  const base = { event_id: id, timestamp: ts, raw: {} as Record<string, unknown> };
  const workload = spec?.workload ?? name;
  switch (f.kind) {
    case 'crashloop':
      return follow
        ? {
            ...base,
            connector: 'kubernetes',
            severity: 'critical',
            summary: `${workload}: back-off restarting failed container (OOMKilled)`,
            raw: { reason: 'OOMKilled', namespace: name },
          }
        : {
            ...base,
            connector: 'kubernetes',
            severity: 'critical',
            summary: `${workload} pods in CrashLoopBackOff in namespace ${name}`,
            raw: { reason: 'CrashLoopBackOff', namespace: name },
          };
    case 'down':
      return {
        ...base,
        connector: spec?.connector === 'uptimerobot' ? 'uptimerobot' : 'probe',
        severity: 'critical',
        summary: `${name} is down (HTTP 502)`,
        raw: { status_code: 502, url: `https://${name}` },
      };
    case 'latency':
      return {
        ...base,
        connector: spec?.connector === 'uptimerobot' ? 'uptimerobot' : 'probe',
        severity: follow ? 'warning' : 'critical',
        summary: `${name} responds in ${(2 + Math.random()).toFixed(1)} s (p95)`,
        raw: { url: `https://${name}` },
      };
    case 'evictions':
      return {
        ...base,
        connector: 'redis',
        severity: 'critical',
        summary: `${name}: used_memory at 96% of maxmemory, evicting keys`,
        raw: { maxmemory_policy: 'allkeys-lru' },
      };
    case 'cpu':
      return {
        ...base,
        connector: 'aws',
        severity: 'warning',
        summary: `${name} CPU above 95% for 10 minutes`,
        raw: { alarm: `${name}-cpu-high`, state: 'ALARM' },
      };
    case 'status_check':
      return {
        ...base,
        connector: 'aws',
        severity: 'critical',
        summary: `${name} failed its instance status check`,
        raw: { check: 'InstanceStatus', state: 'impaired' },
      };
    case 'errors':
      return {
        ...base,
        connector: 'sentry',
        severity: 'error',
        summary: `TypeError: Cannot read properties of undefined (reading 'price') — ${Math.round(80 + Math.random() * 200)} events/h`,
        raw: { issue: `STOREFRONT-${Math.floor(3000 + Math.random() * 900)}` },
      };
    case 'ci_failure': {
      const run = 7_000_000_000 + Math.floor(Math.random() * 9_000_000);
      return {
        ...base,
        connector: 'github',
        severity: 'warning',
        summary: `Workflow "deploy" failed on main in ${name}`,
        raw: {
          run: {
            id: run,
            html_url: `https://github.com/${name}/actions/runs/${run}`,
            conclusion: 'failure',
          },
        },
      };
    }
  }
}

/** A deploy signal with a CI run link that often precedes a fault: the change that caused it. */
function deploySignal(repo: string, workload: string): SignalEvent {
  const run = 7_100_000_000 + Math.floor(Math.random() * 9_000_000);
  return {
    event_id: `evt_${randomHex(6)}`,
    timestamp: isoTs(nowS() - 240),
    connector: 'github',
    severity: 'info',
    summary: `Deployed ${workload} from ${repo}@${randomHex(4)} (workflow "deploy" succeeded)`,
    raw: {
      run: {
        id: run,
        html_url: `https://github.com/${repo}/actions/runs/${run}`,
        conclusion: 'success',
      },
    },
  };
}

const TITLES: Record<Fault['kind'], (n: string, w: string) => string> = {
  crashloop: (n, w) => `${w} crash-looping in ${n}`,
  down: (n) => `${n} is down`,
  latency: (n) => `${n} responding slowly`,
  evictions: (n) => `Redis ${n} evicting keys under memory pressure`,
  cpu: (n) => `${n} CPU saturated`,
  status_check: (n) => `${n} failing status checks`,
  errors: (n) => `Error spike in ${n}`,
  ci_failure: (n) => `Deploy workflow failing in ${n}`,
};

function evidenceFor(
  ctx: Context,
  projectId: string,
  f: Fault,
  spec: ServiceSpec | undefined,
  events: SignalEvent[],
): EvidenceItem[] {
  const mm = metricsOf(ctx);
  const last = (k: string) => mm.last(projectId, f.entity, k);
  const items: EvidenceItem[] = events.map((e, i) => ({
    ref: `E${i + 1}`,
    severity: e.severity,
    ts: e.timestamp,
    source: e.connector,
    summary: e.summary,
    entity: f.entity,
    payload: JSON.stringify(e.raw, null, 2),
  }));
  const ts = isoTs(nowS());
  const add = (source: string, summary: string, payload: string, severity = 'info') =>
    items.push({
      ref: `E${items.length + 1}`,
      severity,
      ts,
      source,
      summary,
      entity: f.entity,
      payload,
    });
  switch (f.kind) {
    case 'crashloop':
      add(
        'kubernetes',
        `Pod status: ${last('pods_ready') ?? '?'}/${last('pods_total') ?? '?'} ready, ${last('restarts') ?? '?'} restarts`,
        `lastState.terminated.reason: OOMKilled\nresources.limits.memory: 512Mi\ncontainer: ${spec?.workload?.split('/')[1] ?? 'app'}`,
        'critical',
      );
      add(
        'kubernetes',
        `ConfigMap ${spec?.workload?.split('/')[1] ?? 'app'}-config`,
        'JAVA_OPTS=-Xmx480m\nCACHE_SIZE=2048\nWORKERS=4',
      );
      add(
        'kubernetes',
        'Container log tail',
        'java.lang.OutOfMemoryError: Java heap space\n\tat com.acme.cart.PriceCache.load(PriceCache.java:88)',
        'error',
      );
      break;
    case 'evictions':
      add(
        'redis',
        `INFO memory: used_memory_ratio ${(last('memory_ratio') ?? 0.96).toFixed(2)}`,
        'maxmemory:268435456\nmaxmemory_policy:allkeys-lru\nevicted_keys:' +
          (last('evicted_keys') ?? 0),
        'critical',
      );
      add(
        'kubernetes',
        `ConfigMap ${f.entity.split(':')[1]}-redis-config`,
        'maxmemory=256mb\nmaxmemory-policy=allkeys-lru',
      );
      break;
    case 'latency':
    case 'down':
      add(
        spec?.connector ?? 'probe',
        `Probe history: latency ${Math.round(last('latency_ms') ?? 0)} ms, status ${last('status_code') ?? 0}`,
        'GET / -> upstream connect error or disconnect/reset before headers',
        f.kind === 'down' ? 'critical' : 'warning',
      );
      add(
        'kubernetes',
        'Deployment shop/storefront-web: 3/3 replicas, HPA at max (3)',
        'cpu: 92% of request\nreplicas: 3\nmaxReplicas: 3',
        'warning',
      );
      break;
    case 'cpu':
    case 'status_check':
      add(
        'aws',
        `CloudWatch CPUUtilization ${Math.round(last('cpu_percent') ?? 0)}%`,
        'Namespace: AWS/EC2\nStatistic: Average\nPeriod: 300',
        'warning',
      );
      break;
    case 'errors':
      add(
        'sentry',
        'Stack trace of the newest event',
        "TypeError: Cannot read properties of undefined (reading 'price')\n  at CartSummary (app/cart/summary.tsx:41)",
        'error',
      );
      break;
    case 'ci_failure':
      add(
        'github',
        'Failed job log',
        'Error: Process completed with exit code 1.\nnpm ERR! Test failed.',
        'warning',
      );
      break;
  }
  return items;
}

/** Opens an incident for a fault, correlating its first signals. */
export function openIncident(
  ctx: Context,
  projectId: string,
  f: Fault,
  extraSignals: SignalEvent[] = [],
): Incident {
  const project = getProject(ctx, projectId);
  const spec = project ? serviceSpecs(ctx, project).find((s) => s.entity === f.entity) : undefined;
  const name = spec?.name ?? f.entity;
  const workload = spec?.workload?.split('/')[1] ?? name;
  const events: SignalEvent[] = [];
  if (
    (f.kind === 'crashloop' || f.kind === 'latency' || f.kind === 'errors') &&
    project?.repos[0]
  ) {
    events.push(deploySignal(project.repos[0], workload));
  }
  events.push(makeSignal(f, spec, false), ...extraSignals);
  if (f.kind === 'crashloop' || f.kind === 'down') {
    events.push({ ...makeSignal({ ...f, kind: 'errors' }, spec, false), connector: 'sentry' });
  }
  const now = Math.floor(nowS());
  const inc: Incident = {
    id: nextIncidentId(ctx),
    project_id: projectId,
    title: TITLES[f.kind](name, workload),
    status: 'open',
    opened_at: now,
    updated_at: now,
    entities: [f.entity, ...(spec?.workload && spec.workload !== name ? [spec.workload] : [])],
    connectors: [...new Set(events.map((e) => e.connector))],
    events: events.map((e) => ({ ...e, project_id: projectId })),
    timeline: [
      { ts: now, kind: 'opened', text: `Opened from ${events.length} correlated signals` },
    ],
    evidence: [],
    _sim: { fault_id: f.id, due_at: null, verify_step: 0, executed_at: null },
  };
  inc.evidence = evidenceFor(ctx, projectId, f, spec, inc.events);
  f.incident_id = inc.id;
  storedIncidents(ctx, projectId).push(inc);
  recordAudit(ctx, projectId, {
    kind: 'action',
    action: 'incident.open',
    actor: 'correlator',
    incident_id: inc.id,
    summary: `Opened ${inc.id}: ${inc.title}`,
  });
  ctx.store.changed();
  return inc;
}

/** Adds a follow-up signal to an open incident. */
export function addSignal(ctx: Context, i: Incident, e: SignalEvent) {
  i.events.push({ ...e, project_id: i.project_id });
  if (!i.connectors.includes(e.connector)) i.connectors.push(e.connector);
  i.updated_at = Math.floor(nowS());
  ctx.store.changed();
}

function faultOf(ctx: Context, i: Incident): Fault | undefined {
  return i._sim.fault_id
    ? faultsOf(ctx, i.project_id).find((f) => f.id === i._sim.fault_id)
    : undefined;
}

function requireActive(i: Incident) {
  if (CLOSED.has(i.status))
    throw new HttpError(409, `Incident ${i.id} is already ${i.status.replace('_', ' ')}.`);
}

export function startDiagnosis(ctx: Context, i: Incident, actor = 'operator') {
  requireActive(i);
  if (['executing', 'verifying'].includes(i.status)) {
    throw new HttpError(
      409,
      `Incident ${i.id} is ${i.status}; wait until the fix has been verified.`,
    );
  }
  if (i.status === 'diagnosing') return;
  delete i.review;
  i.status = 'diagnosing';
  i._sim.due_at = due(ctx, DURATIONS.diagnose);
  touch(ctx, i, 'diagnosing', 'Diagnosis requested; the model is correlating the evidence');
  recordAudit(ctx, i.project_id, {
    kind: 'action',
    action: 'diagnose',
    actor,
    incident_id: i.id,
    summary: `Diagnosis requested for ${i.id}`,
  });
}

function proposalFor(ctx: Context, i: Incident, f: Fault): Proposal | undefined {
  const project = getProject(ctx, i.project_id);
  const spec = project ? serviceSpecs(ctx, project).find((s) => s.entity === f.entity) : undefined;
  const ns = f.entity.startsWith('kubernetes:') ? f.entity.slice(11).split('/')[0]! : 'shop';
  const workload = spec?.workload ?? `${ns}/${WORKLOADS[ns] ?? `${ns}-api`}`;
  switch (f.fix) {
    case 'restart-pod':
      return {
        action_id: 'restart-pod',
        target: `${workload}-7d9f8c6b5-x2lqp`,
        risk: 'low',
        blast_radius: [],
        params: {},
      };
    case 'scale':
      return {
        action_id: 'scale',
        target: `deployment/${workload}`,
        risk: 'medium',
        blast_radius: [`hpa/${workload.split('/')[1]}`, `node pool ${ns}-pool`],
        params: { replicas: 5 },
      };
    case 'edit-configmap':
      return f.kind === 'evictions'
        ? {
            action_id: 'edit-configmap',
            target: `configmap/${f.entity.split(':')[1]}-redis-config`,
            risk: 'medium',
            blast_radius: ['every client of this cache'],
            params: { config_data: { maxmemory: '512mb', 'maxmemory-policy': 'volatile-lru' } },
          }
        : {
            action_id: 'edit-configmap',
            target: `configmap/${workload}-config`,
            risk: 'high',
            blast_radius: [`deployment/${workload}`, 'rolling restart of its pods'],
            params: { config_data: { JAVA_OPTS: '-Xmx380m', CACHE_SIZE: '1024' } },
          };
    default:
      return undefined;
  }
}

/** Finishes a diagnosis: a proposal, a cause without a fix, or an abstention. */
function finishDiagnosis(ctx: Context, i: Incident) {
  const f = faultOf(ctx, i);
  const fix = f?.fix ?? 'abstain';
  const refs = i.evidence.map((e) => e.ref);
  const cite = (...idx: number[]) =>
    idx.map((n) => refs[Math.min(n, refs.length - 1)]!).filter(Boolean);
  const problems: string[] = [];
  if (fix === 'abstain') {
    const reason =
      'The signals are consistent with both an origin fault and a CDN fault; nothing in the evidence separates them.';
    i.diagnosis = {
      abstain_reason: reason,
      problems: [
        'No origin logs cover the failing window.',
        'The CDN reports no errors of its own.',
      ],
      diagnosis: {
        summary: '',
        root_cause: '',
        causal_path: [],
        confidence: 0.31,
        cited_evidence_ids: cite(0, 1),
        abstain_reason: reason,
      },
    };
    delete i.proposal;
    i.status = 'abstained';
    touch(ctx, i, 'abstained', 'Tovra abstained: the evidence did not establish a root cause');
    recordAudit(ctx, i.project_id, {
      kind: 'diagnosis',
      actor: 'model',
      incident_id: i.id,
      status: 'abstained',
      summary: reason,
    });
    return;
  }
  const diag = describe(f!, refs);
  i.diagnosis = { abstain_reason: '', problems, diagnosis: diag };
  recordAudit(ctx, i.project_id, {
    kind: 'diagnosis',
    actor: 'model',
    incident_id: i.id,
    summary: diag.summary,
  });
  const mode = simSettings(ctx).permission_mode;
  let proposal = fix === 'none' ? undefined : proposalFor(ctx, i, f!);
  const scope = scopeOf(ctx, i.project_id);
  if (proposal && scope?.out_of_scope.some((c) => proposal!.target.includes(c))) {
    problems.push(
      `${proposal.target} is observe-only in this project's scope, so no change is proposed.`,
    );
    proposal = undefined;
  }
  if (proposal && mode === 'observe') {
    problems.push('The permission mode is "Watch only", so no change is proposed.');
    proposal = undefined;
  }
  if (!proposal) {
    delete i.proposal;
    i.status = 'diagnosed';
    touch(ctx, i, 'diagnosed', `Diagnosed: ${diag.summary}`);
    return;
  }
  i.proposal = proposal;
  i.status = 'awaiting_approval';
  touch(ctx, i, 'proposed', `Proposed ${proposal.action_id} on ${proposal.target}`);
  recordAudit(ctx, i.project_id, {
    kind: 'proposal',
    actor: 'model',
    action: proposal.action_id,
    incident_id: i.id,
    summary: `Proposed ${proposal.action_id} on ${proposal.target} (${proposal.risk} risk)`,
  });
  // "Prepare low-risk fixes": the plan is frozen at once; approving it is still the user's.
  if (mode === 'prepare' && proposal.risk === 'low') freezePlan(ctx, i, 'production');
}

function describe(f: Fault, refs: string[]): Diagnosis['diagnosis'] {
  const r = (n: number) => refs[Math.min(n, refs.length - 1)]!;
  switch (f.kind) {
    case 'crashloop':
      return {
        summary: 'The new build runs out of heap and the pods are OOMKilled',
        root_cause:
          'The deploy raised CACHE_SIZE while the heap stayed at -Xmx480m inside a 512Mi limit; the price cache no longer fits and the JVM is killed on start-up.',
        causal_path: [
          'deploy raised CACHE_SIZE',
          'heap exhausted',
          'OOMKilled',
          'CrashLoopBackOff',
          'checkout errors',
        ],
        confidence: 0.876,
        cited_evidence_ids: [r(0), r(1), r(4), r(5), r(4)],
      };
    case 'evictions':
      return {
        summary: 'The cache is full and evicting live session keys',
        root_cause:
          'maxmemory is 256mb with allkeys-lru; traffic growth filled it, so session keys are evicted and logins drop.',
        causal_path: [
          'traffic growth',
          'maxmemory reached',
          'allkeys-lru evictions',
          'sessions lost',
        ],
        confidence: 0.82,
        cited_evidence_ids: [r(0), r(1), r(2)],
      };
    case 'latency':
    case 'down':
      return {
        summary: 'The storefront has too few replicas for the current load',
        root_cause:
          'The HPA is pinned at its maximum of 3 replicas at 92% CPU; requests queue and the probe times out.',
        causal_path: ['traffic peak', 'HPA at max replicas', 'CPU saturation', 'slow responses'],
        confidence: 0.74,
        cited_evidence_ids: [r(1), r(2), r(3)],
      };
    case 'cpu':
    case 'status_check':
      return {
        summary: 'The instance is saturated by a runaway batch job',
        root_cause:
          'A batch job started at 02:00 keeps the CPU above 95%; there is no safe automatic fix for an EC2 host.',
        causal_path: ['batch job', 'CPU saturation', 'status check failures'],
        confidence: 0.69,
        cited_evidence_ids: [r(0), r(1)],
      };
    case 'errors':
      return {
        summary: 'A front-end change reads a price that the API no longer sends',
        root_cause:
          'The latest deploy renamed price to unit_price in the cart API; the cart summary still reads price.',
        causal_path: ['API field renamed', 'cart summary reads undefined', 'TypeError'],
        confidence: 0.81,
        cited_evidence_ids: [r(0), r(1), r(2)],
      };
    case 'ci_failure':
      return {
        summary: 'The deploy workflow fails on a flaky integration test',
        root_cause:
          'The checkout integration test depends on a sandbox that times out; the code change itself passes.',
        causal_path: ['sandbox timeout', 'test failure', 'deploy blocked'],
        confidence: 0.66,
        cited_evidence_ids: [r(0), r(1)],
      };
  }
}

function planSteps(p: Proposal, env: string): string[] {
  const tgt = p.target;
  switch (p.action_id) {
    case 'scale':
      return [
        `Record the current replica count of ${tgt} in ${env}`,
        `Scale ${tgt} to ${p.params.replicas} replicas`,
        `Wait until ${p.params.replicas}/${p.params.replicas} pods are ready`,
        'Re-probe the affected services and watch the signals for 5 minutes',
        'If the signals persist, scale back to the recorded replica count',
      ];
    case 'edit-configmap':
      return [
        `Save the current data of ${tgt} in ${env}`,
        ...Object.entries(p.params.config_data ?? {}).map(([k, v]) => `Set ${k}=${v} in ${tgt}`),
        'Roll the pods that mount it and wait until they are ready',
        'Re-probe the affected services and watch the signals for 5 minutes',
        'If the signals persist, restore the saved data and roll the pods again',
      ];
    case 'restart-pod':
      return [
        `Delete pod ${tgt} in ${env} so its ReplicaSet replaces it`,
        'Wait until the replacement pod is ready',
        'Re-probe the affected services',
      ];
  }
}

/** Freezes the proposed fix into the exact plan the reviewer approves, identified by its hash. */
export function freezePlan(
  ctx: Context,
  i: Incident,
  environment: 'production' | 'staging',
  ttl = timingOf(ctx).planTtl,
) {
  if (i.status !== 'awaiting_approval' || !i.proposal) {
    throw new HttpError(409, `Incident ${i.id} has no proposed fix waiting for review.`);
  }
  const expires_at = Math.floor(nowS() + ttl);
  const steps = planSteps(i.proposal, environment);
  const plan = {
    incident_id: i.id,
    project_id: i.project_id,
    ...i.proposal,
    environment,
    expires_at,
    steps,
  };
  i.review = { plan_hash: sha256(canonicalJson(plan)), environment, expires_at, steps };
  touch(
    ctx,
    i,
    'plan_frozen',
    `Plan ${i.review.plan_hash.slice(0, 16)}… frozen for review (${environment})`,
  );
  recordAudit(ctx, i.project_id, {
    kind: 'approval_requested',
    actor: 'operator',
    action: i.proposal.action_id,
    incident_id: i.id,
    summary: `Plan ${i.review.plan_hash.slice(0, 16)}… for ${i.proposal.action_id} on ${i.proposal.target} frozen for review in ${environment}`,
    plan_hash: i.review.plan_hash,
  });
  return i.review;
}

/** Approves or denies the frozen plan; only the exact hash of an unexpired review counts. */
export function decide(ctx: Context, i: Incident, planHash: string, approved: boolean) {
  const refuse = (status: number, message: string) => {
    recordAudit(ctx, i.project_id, {
      kind: 'approval_decided',
      actor: 'operator',
      incident_id: i.id,
      decision: 'refused',
      status: 'failed',
      summary: message,
    });
    return new HttpError(status, message);
  };
  if (i.status !== 'awaiting_approval' || !i.proposal)
    throw refuse(409, `Incident ${i.id} has no plan waiting for a decision.`);
  if (!i.review)
    throw refuse(409, 'No plan has been frozen for this incident. Review the exact plan first.');
  if (i.review.expires_at < nowS())
    throw refuse(409, 'The frozen plan has expired. Review the exact plan again.');
  if (planHash !== i.review.plan_hash)
    throw refuse(409, 'The plan hash does not match the frozen plan. Review the exact plan again.');
  const scope = scopeOf(ctx, i.project_id);
  const blocked = scope?.out_of_scope.find((c) => i.proposal!.target.includes(c));
  if (approved && blocked)
    throw refuse(
      403,
      `${blocked} is observe-only in this project's scope; Tovra will not change it.`,
    );
  recordAudit(ctx, i.project_id, {
    kind: 'approval_decided',
    actor: 'operator',
    action: i.proposal.action_id,
    incident_id: i.id,
    decision: approved ? 'approved' : 'denied',
    summary: `Plan ${planHash.slice(0, 16)}… ${approved ? 'approved' : 'denied'}`,
    plan_hash: planHash,
  });
  if (!approved) {
    delete i.review;
    i.status = 'diagnosed';
    touch(ctx, i, 'plan_denied', 'Plan denied; nothing was changed');
    return;
  }
  i.status = 'executing';
  i._sim.due_at = due(ctx, DURATIONS.execute);
  touch(ctx, i, 'executing', `Executing ${i.proposal.action_id} on ${i.proposal.target}`);
}

export function dismiss(ctx: Context, i: Incident, reason: string) {
  requireActive(i);
  if (['executing', 'verifying'].includes(i.status)) {
    throw new HttpError(
      409,
      `Incident ${i.id} is ${i.status}; it can be dismissed once the fix has been verified.`,
    );
  }
  i.status = 'dismissed';
  i._sim.due_at = null;
  delete i.review;
  touch(ctx, i, 'dismissed', reason ? `Dismissed: ${reason}` : 'Dismissed');
  recordAudit(ctx, i.project_id, {
    kind: 'action',
    action: 'dismiss',
    actor: 'operator',
    incident_id: i.id,
    summary: reason || 'Dismissed',
  });
  detachFault(ctx, i);
}

/** Lets a fault whose incident is closed fade out on its own a little later. */
function detachFault(ctx: Context, i: Incident) {
  const f = faultOf(ctx, i);
  if (f && f.cleared_at === null) {
    f.incident_id = null;
    f.clears_at = Math.min(f.clears_at ?? Infinity, due(ctx, 60));
    ctx.store.changed();
  }
}

function clearFault(ctx: Context, i: Incident) {
  const f = faultOf(ctx, i);
  if (f && f.cleared_at === null) {
    f.cleared_at = nowS();
    ctx.store.changed();
  }
}

/** Moves every incident whose current phase is due to its next phase. */
export function advanceIncidents(ctx: Context, projectId: string) {
  const now = nowS();
  for (const i of storedIncidents(ctx, projectId)) {
    if (i._sim.due_at === null || i._sim.due_at > now) continue;
    i._sim.due_at = null;
    const p = i.proposal;
    switch (i.status) {
      case 'diagnosing':
        finishDiagnosis(ctx, i);
        break;
      case 'executing': {
        if (!p) break;
        const f = faultOf(ctx, i);
        const summary =
          p.action_id === 'scale'
            ? `Scaled ${p.target} from 3 to ${p.params.replicas} replicas`
            : p.action_id === 'edit-configmap'
              ? `Updated ${p.target}: ${Object.entries(p.params.config_data ?? {})
                  .map(([k, v]) => `${k}=${v}`)
                  .join(', ')}; pods rolled`
              : `Deleted pod ${p.target}; replacement scheduled`;
        recordAudit(ctx, projectId, {
          kind: 'execution',
          actor: 'executor',
          action: p.action_id,
          incident_id: i.id,
          status: 'succeeded',
          summary,
        });
        i._sim.executed_at = now;
        if (f?.outcome !== 'rollback') clearFault(ctx, i);
        i.status = 'verifying';
        i._sim.verify_step = 0;
        i._sim.due_at = due(ctx, DURATIONS.verifyStep);
        touch(ctx, i, 'verifying', summary);
        break;
      }
      case 'verifying': {
        if (!p) break;
        const f = faultOf(ctx, i);
        const clear = !f || f.cleared_at !== null;
        i._sim.verify_step += 1;
        const n = i._sim.verify_step;
        recordAudit(ctx, projectId, {
          kind: 'verification_step',
          actor: 'verifier',
          incident_id: i.id,
          status: clear ? 'passed' : 'failed',
          summary: clear
            ? `Re-probe ${n} of ${DURATIONS.verifySteps}: the signals that opened ${i.id} are gone`
            : `Re-probe ${n}: the signals that opened ${i.id} are still present`,
        });
        if (clear && n >= DURATIONS.verifySteps) {
          i.status = 'recovered';
          touch(ctx, i, 'recovered', 'Verified by re-probe: the signals have cleared');
        } else if (clear) {
          i._sim.due_at = due(ctx, DURATIONS.verifyStep);
        } else if (p.action_id === 'restart-pod') {
          if (n >= DURATIONS.verifySteps) {
            i.status = 'stalled';
            touch(
              ctx,
              i,
              'stalled',
              'The replacement pod shows the same signals; a human needs to look',
            );
          } else i._sim.due_at = due(ctx, DURATIONS.verifyStep);
        } else {
          const rollbackAt =
            (i._sim.executed_at ?? now) + DURATIONS.rollbackAfter / ctx.config.speed;
          if (now >= rollbackAt) {
            recordAudit(ctx, projectId, {
              kind: 'rollback',
              actor: 'executor',
              action: p.action_id,
              incident_id: i.id,
              summary:
                p.action_id === 'scale'
                  ? `Scaled ${p.target} back to 3 replicas`
                  : `Restored the saved data of ${p.target}; pods rolled`,
            });
            i.status = 'rolled_back';
            touch(
              ctx,
              i,
              'rolled_back',
              'The signals did not clear within 5 minutes; the previous state was restored',
            );
            detachFault(ctx, i);
          } else {
            i._sim.due_at = Math.min(rollbackAt, due(ctx, DURATIONS.verifyStep * 6));
          }
        }
        break;
      }
    }
  }
}

/** Closes incidents whose fault has gone away on its own. */
export function resolveCleared(ctx: Context, projectId: string) {
  for (const i of storedIncidents(ctx, projectId)) {
    if (!['open', 'diagnosed', 'abstained', 'awaiting_approval', 'stalled'].includes(i.status))
      continue;
    const f = faultOf(ctx, i);
    if (f && f.cleared_at !== null) {
      i.status = 'resolved';
      delete i.review;
      touch(ctx, i, 'resolved', 'The signals cleared without a change');
      recordAudit(ctx, projectId, {
        kind: 'action',
        action: 'resolve',
        actor: 'correlator',
        incident_id: i.id,
        summary: `${i.id} resolved: the signals cleared`,
      });
    }
  }
}
