import { Check, ScrollText } from 'lucide-react';
import { memo } from 'react';
import type { PollSource } from '../../core/poll';
import { relativeTime } from '../../frame/format';
import type { Incident } from '../../domain/incidents/types';
import { Gate } from './Gate';
import { doneAndVerified, glyphRisk, pendingDecisions, pendingNote } from './logic';
import { RiskGlyph } from './RiskGlyph';

type IncidentsSource = Pick<PollSource<unknown>, 'data' | 'error' | 'loading' | 'reload'>;

/** What waits on the user, the way to the audit trail, and what was fixed lately. */
export const DecisionRail = memo(function DecisionRail({
  incidents,
  source,
}: {
  incidents: readonly Incident[];
  source: IncidentsSource;
}) {
  return (
    <aside className="db-rail" aria-label="Decision rail">
      <Gate source={source} label="Loading decisions">
        {() => <Pending incidents={incidents} />}
      </Gate>
      <div className="db-rail-audit">
        <a className="linkbtn db-audit-link" href="#/audit">
          <ScrollText size={14} aria-hidden="true" /> Audit trail
        </a>
      </div>
      {source.data !== undefined ? <Done incidents={incidents} /> : null}
    </aside>
  );
});

function Pending({ incidents }: { incidents: readonly Incident[] }) {
  const pending = pendingDecisions(incidents);
  return (
    <section className="card db-card" aria-labelledby="db-pending-h">
      <div className="db-card-head">
        <h2 id="db-pending-h">Pending decisions</h2>
        {pending.length > 0 ? (
          <span className="db-counter" aria-label={`${pending.length} pending`}>
            {pending.length}
          </span>
        ) : null}
      </div>
      {pending.length === 0 ? (
        <p className="db-muted db-none">Nothing is waiting for you.</p>
      ) : (
        <ul className="db-rows">
          {pending.map((inc) => (
            <li key={inc.id}>
              <a className="db-pending" href={`#/incidents/${inc.id}`}>
                <RiskGlyph risk={glyphRisk(inc.proposal)} />
                <span className="db-pending-text">
                  <span className="db-id wrap-any">
                    <bdi>{inc.id}</bdi>
                  </span>
                  <span className="db-pending-title">
                    <bdi>{inc.title}</bdi>
                  </span>
                </span>
                <span
                  className={
                    inc.status === 'abstained' ? 'db-pending-note db-human' : 'db-pending-note'
                  }
                >
                  {pendingNote(inc)}
                </span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Done({ incidents }: { incidents: readonly Incident[] }) {
  const done = doneAndVerified(incidents);
  return (
    <section className="card db-card" aria-labelledby="db-done-h">
      <div className="db-card-head">
        <h2 id="db-done-h">Done and verified</h2>
      </div>
      {done.length === 0 ? (
        <p className="db-muted db-none">
          Fixes appear here once the signals that opened the incident have cleared.
        </p>
      ) : (
        <ul className="db-rows">
          {done.map((inc) => (
            <li key={inc.id}>
              <a className="db-done" href={`#/incidents/${inc.id}`}>
                <Check size={16} className="db-ok-icon" aria-hidden="true" />
                <span className="db-done-text">
                  <span className="db-done-title wrap-any">
                    <bdi>{inc.title}</bdi>
                  </span>
                  <span className="db-muted db-small">
                    Verified by re-probe, {relativeTime(inc.updated_at)}
                  </span>
                </span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
