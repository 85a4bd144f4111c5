import type { Context } from '../context.js';
import { recordAudit } from '../audit.js';
import { getProject } from '../projects.js';
import { HttpError } from '../router.js';
import { nowS } from '../util.js';
import { nextIncidentId, storedIncidents } from './incident-store.js';
import type { Fault, Incident, SignalEvent } from './model.js';
import { serviceSpecs } from './service-specs.js';
import { DURATIONS, due, faultOf, requireActive, touch } from './incident-clock.js';
import { TITLES, deploySignal, evidenceFor, makeSignal } from './incident-evidence.js';
import { finishDiagnosis } from './diagnosis.js';

/*
 * The life of a simulated incident: opened from a fault, fed with signals, dismissed, or carried
 * through fix, verification and recovery as time passes.
 */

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
