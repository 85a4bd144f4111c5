import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { getProject } from '../projects.js';
import { HttpError } from '../router.js';
import type { Diagnosis, Fault, Incident, Proposal } from './model.js';
import { scopeOf } from './scope-store.js';
import { serviceSpecs, WORKLOADS } from './service-specs.js';
import { simSettings } from './settings-store.js';
import { DURATIONS, due, faultOf, requireActive, touch } from './incident-clock.js';
import { freezePlan } from './plan-review.js';

/*
 * Diagnosing a simulated incident: the run that reads the evidence, the cause it names and the fix
 * it proposes.
 */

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
export function finishDiagnosis(ctx: Context, i: Incident) {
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
