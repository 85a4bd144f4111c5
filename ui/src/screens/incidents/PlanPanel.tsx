import { ShieldCheck } from 'lucide-react';
import { useEffect, useReducer, useState } from 'react';
import { useScopedRequest } from '../../core/scoped';
import { errorText } from '../../core/errors';
import { useApp } from '../../frame/AppContext';
import { ToneChip } from '../../frame/ToneChip';
import { planLine, reviewUsable, riskTone } from './logic';
import type { Incident, PlanReview, Proposal } from './types';

/**
 * The approval flow. The plan and its hash are the core's: this panel freezes the plan by a
 * review request, shows the frozen steps, and sends back that review's `plan_hash` untouched.
 */
export function PlanPanel({
  incident,
  proposal,
  onChanged,
}: {
  incident: Incident;
  proposal: Proposal;
  onChanged(): void;
}) {
  const request = useScopedRequest();
  const { toast } = useApp();
  const [busy, setBusy] = useState(false);
  const [environment, setEnvironment] = useState('production');
  const review = incident.review ?? undefined;
  const usable = reviewUsable(review, Date.now());
  useExpiryRedraw(usable ? review : undefined);

  const send = async (path: string, body: unknown, okText: string) => {
    setBusy(true);
    try {
      await request(path, { method: 'POST', body, review: true });
      toast(okText, 'ok');
      onChanged();
    } catch (err) {
      toast(errorText(err), 'error');
    } finally {
      setBusy(false);
    }
  };
  const base = `/api/incidents/${incident.id}/plan`;
  const freeze = () => send(base, { environment }, 'Plan frozen for review');
  const decide = (r: PlanReview, approved: boolean) =>
    send(
      `${base}/decision`,
      { plan_hash: r.plan_hash, approved },
      approved ? 'Approved — Tovra is executing and will verify' : 'Plan denied',
    );

  const blast = proposal.blast_radius ?? [];
  const config = proposal.params?.config_data;
  const replicas = proposal.params?.replicas;
  return (
    <section className="panel inc-plan" aria-label="Proposed fix">
      <h2>
        Proposed fix <ToneChip tone={riskTone(proposal.risk)}>{`${proposal.risk ?? 'medium'} risk`}</ToneChip>
      </h2>
      <dl className="inc-dl">
        <dt>Action</dt>
        <dd className="mono">{proposal.action_id}</dd>
        <dt>Target</dt>
        <dd className="mono">{proposal.target}</dd>
        {replicas !== undefined && replicas !== null ? (
          <>
            <dt>Replicas</dt>
            <dd>{replicas}</dd>
          </>
        ) : null}
        <dt>Blast radius</dt>
        <dd>{blast.length ? blast.join(', ') : 'only the target'}</dd>
      </dl>
      {config ? (
        <pre className="inc-change mono">
          {Object.entries(config).map(([k, v]) => (
            <div key={k} className="inc-change-add">{`+ ${k}=${v}`}</div>
          ))}
        </pre>
      ) : null}
      {usable && review ? (
        <>
          <ol className="inc-steps">
            {review.steps.map((step, i) => (
              <li key={i}>
                <span className="inc-step-no">{i + 1}</span>
                <span>{step}</span>
              </li>
            ))}
          </ol>
          <p className="inc-muted mono inc-planline">{planLine(review, proposal.action_id)}</p>
          <div className="inc-row-actions">
            <button type="button" className="btn primary" disabled={busy} onClick={() => decide(review, true)}>
              Approve and run
            </button>
            <button type="button" className="btn danger" disabled={busy} onClick={() => decide(review, false)}>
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
            <button type="button" className="btn primary" disabled={busy} onClick={freeze}>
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
