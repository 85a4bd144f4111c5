import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { HttpError } from '../router.js';
import { canonicalJson, nowS, sha256 } from '../util.js';
import type { Incident, Proposal } from './model.js';
import { scopeOf } from './scope-store.js';
import { DURATIONS, due, timingOf, touch } from './incident-clock.js';

/** Reviewing a proposed fix: the plan frozen for review with its steps, and the decision on it. */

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
