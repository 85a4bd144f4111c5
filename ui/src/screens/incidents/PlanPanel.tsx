import { ShieldCheck } from 'lucide-react';
import { useEffect, useReducer, useState } from 'react';
import { errorText } from '../../core/errors';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { ToneChip } from '../../frame/ToneChip';
import { useBusy } from '../../frame/useBusy';
import { planLine, reviewUsable, riskTone } from './logic';
import type { Incident, PlanReview, Proposal } from '../../domain/incidents/types';

export interface PlanPanelProps {
  incident: Incident;
  proposal: Proposal;
  /** Reloads the incident; resolves once an answer asked for after the call is shown. */
  reload(): Promise<void>;
  /** The last poll's failure while the shown incident is older data. */
  stale: string | undefined;
  /** Plan hashes already decided from this screen. */
  decided: ReadonlySet<string>;
  onDecided(planHash: string): void;
}

/**
 * The approval flow. The plan and its hash are the core's: this panel freezes the plan by a
 * review request, shows the frozen steps, and sends back that review's `plan_hash` untouched.
 * Nothing is decided on data of unknown age, and a plan is decided once.
 */
export function PlanPanel({
  incident,
  proposal,
  reload,
  stale,
  decided,
  onDecided,
}: PlanPanelProps) {
  const request = useScopedRequest();
  const { toast } = useApp();
  const [busy, run] = useBusy();
  const [environment, setEnvironment] = useState('production');
  const review = incident.review;
  const usable = reviewUsable(review, Date.now());
  useExpiryRedraw(usable ? review : undefined);

  const send = (path: string, body: unknown, okText: string, after?: () => void) =>
    run(async () => {
      try {
        await request(path, IgnoredAnswer, { method: 'POST', body, review: true });
        after?.();
        toast(okText, 'ok');
        await reload();
      } catch (err) {
        toast(errorText(err), 'error');
      }
    });
  const base = `/api/incidents/${incident.id}/plan`;
  const freeze = () => send(base, { environment }, 'Plan frozen for review');
  const decide = (r: PlanReview, approved: boolean) =>
    send(
      `${base}/decision`,
      { plan_hash: r.plan_hash, approved },
      approved ? 'Approved — Tovra is executing and will verify' : 'Plan denied',
      () => onDecided(r.plan_hash),
    );

  const isDecided = usable && review ? decided.has(review.plan_hash) : false;
  const blocked = busy || stale !== undefined;
  const config = proposal.params?.config_data;
  const replicas = proposal.params?.replicas;
  return (
    <section className="panel inc-plan" aria-label="Proposed fix">
      <h2>
        Proposed fix{' '}
        {proposal.risk ? (
          <ToneChip tone={riskTone(proposal.risk)}>{`${proposal.risk} risk`}</ToneChip>
        ) : null}
      </h2>
      <dl className="inc-dl">
        <dt>Action</dt>
        <dd className="mono">{proposal.action_id}</dd>
        <dt>Target</dt>
        <dd className="mono">{proposal.target}</dd>
        {replicas !== undefined ? (
          <>
            <dt>Replicas</dt>
            <dd>{replicas}</dd>
          </>
        ) : null}
        <dt>Blast radius</dt>
        <dd>
          {proposal.blast_radius.length ? proposal.blast_radius.join(', ') : 'only the target'}
        </dd>
      </dl>
      {config && config.size > 0 ? (
        <pre className="inc-change mono">
          {[...config].map(([k, v]) => (
            <div key={k} className="inc-change-add">{`+ ${k}=${String(v)}`}</div>
          ))}
        </pre>
      ) : null}
      {stale !== undefined ? (
        <p className="inc-muted inc-paused" role="status">
          Decisions are paused: the last update of this incident failed ({stale}). They come back
          when Tovra can read the incident again.
        </p>
      ) : null}
      {usable && review ? (
        <>
          <ol className="inc-steps">
            {review.steps.map((step, i) => (
              <li key={i}>
                <span className="inc-step-no">{i + 1}</span>
                <span className="inc-step-text">{step}</span>
              </li>
            ))}
          </ol>
          <p className="inc-muted mono inc-planline">{planLine(review, proposal.action_id)}</p>
          {isDecided ? (
            <p className="inc-muted" role="status">
              Decision sent. Waiting for Tovra to act on it.
            </p>
          ) : null}
          <div className="inc-row-actions">
            <button
              type="button"
              className="btn primary"
              disabled={blocked || isDecided}
              onClick={() => decide(review, true)}
            >
              Approve and run
            </button>
            <button
              type="button"
              className="btn danger"
              disabled={blocked || isDecided}
              onClick={() => decide(review, false)}
            >
              Deny
            </button>
          </div>
        </>
      ) : (
        <>
          <div className="inc-row-actions">
            <label className="inc-env">
              Environment{' '}
              <select value={environment} onChange={(e) => setEnvironment(e.target.value)}>
                <option value="production">production</option>
                <option value="staging">staging</option>
              </select>
            </label>
            <button type="button" className="btn primary" disabled={blocked} onClick={freeze}>
              <ShieldCheck size={16} aria-hidden="true" /> Review exact plan
            </button>
          </div>
          {review ? <p className="inc-muted">The previous review expired.</p> : null}
        </>
      )}
    </section>
  );
}

/** Redraws once the shown review expires, so no one approves from a stale screen. */
function useExpiryRedraw(review: PlanReview | undefined) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const expires = review?.expires_at;
  useEffect(() => {
    if (expires === undefined) return;
    const wait = expires * 1000 - Date.now() + 1;
    if (wait > 2_147_000_000) return;
    const timer = setTimeout(redraw, Math.max(0, wait));
    return () => clearTimeout(timer);
  }, [expires]);
}
