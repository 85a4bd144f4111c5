import { ExternalLink } from 'lucide-react';
import { openExternal } from '../../core/opener';
import { distinctSignals, eventKey, runLink, signalTime } from './logic';
import type { IncidentEvent } from '../../domain/incidents/types';

export function severityClass(severity: string | undefined): string {
  if (severity === 'critical') return 'inc-dot inc-dot-critical';
  if (severity === 'warning') return 'inc-dot inc-dot-warning';
  return 'inc-dot';
}

export function SignalsPanel({ events }: { events: IncidentEvent[] | undefined }) {
  const signals = distinctSignals(events);
  return (
    <section className="panel inc-signals">
      <h2>
        Signals <small className="inc-small">{`${signals.length} distinct`}</small>
      </h2>
      <ul className="inc-list">
        {signals.map((ev) => {
          const url = runLink(ev);
          return (
            <li key={eventKey(ev)} className="inc-signal">
              <span
                className={severityClass(ev.severity)}
                role="img"
                aria-label={ev.severity || 'unknown'}
              />
              <span className="inc-signal-time nowrap">{signalTime(ev.timestamp)}</span>
              <span className="inc-signal-text">
                <b>
                  <bdi>{ev.connector}</bdi>
                </b>{' '}
                <bdi>{ev.summary}</bdi>
              </span>
              {url ? (
                <button
                  type="button"
                  className="linkbtn inc-open"
                  onClick={() => openExternal(url)}
                >
                  <ExternalLink size={13} aria-hidden="true" /> Open
                </button>
              ) : (
                <span />
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
