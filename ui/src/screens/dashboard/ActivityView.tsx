import { TriangleAlert } from 'lucide-react';
import { memo, type CSSProperties } from 'react';
import type { LiveEvent } from '../../core/types';
import { EmptyState } from '../../frame/EmptyState';
import type { ConnectorRecord } from '../connectors/catalog/types';
import { statusTone } from '../../domain/incidents/status';
import { StatusChip } from '../incidents/StatusChip';
import type { Incident } from '../../domain/incidents/types';
import {
  connectorsLine,
  degradedText,
  eventTime,
  feedTone,
  glyphRisk,
  incidentMeta,
  proposalLine,
  reasonLine,
  type Counts,
  type FeedItem,
} from './logic';
import { RiskGlyph } from './RiskGlyph';

/** The most urgent open incident, large; the whole card opens it. */
export const UrgentCard = memo(function UrgentCard({
  incident,
}: {
  incident: Incident | undefined;
}) {
  if (!incident) {
    return (
      <EmptyState title="No open incidents">
        Anything critical that Tovra correlates opens an incident here.
      </EmptyState>
    );
  }
  const { proposal } = incident;
  return (
    <a
      className={`card db-urgent db-urgent-${statusTone(incident.status)}`}
      href={`#/incidents/${incident.id}`}
      aria-label={`Most urgent: ${incident.title}`}
    >
      <div className="db-urgent-head">
        <div className="db-urgent-titles">
          <h2 className="db-urgent-title wrap-any">
            <bdi>{incident.title}</bdi>
          </h2>
          <div className="db-muted db-urgent-meta wrap-any">
            <bdi>{incidentMeta(incident)}</bdi>
          </div>
        </div>
        <StatusChip status={incident.status} />
      </div>
      <p className="db-urgent-reason wrap-any">
        <bdi>{reasonLine(incident)}</bdi>
      </p>
      {proposal ? (
        <div className="db-urgent-proposal wrap-any">
          <RiskGlyph risk={glyphRisk(proposal)} />
          <bdi>{proposalLine(proposal)}</bdi>
        </div>
      ) : null}
    </a>
  );
});

/** A provider's own colour for its dot; a neutral grey without one. */
function dotColour(color: string | null | undefined): CSSProperties {
  return { '--provider': color || 'var(--t3)' } as CSSProperties;
}

/** Configured connectors as tiles, the degraded ones marked and explained. */
export const ConnectorsCard = memo(function ConnectorsCard({
  configured,
  degraded,
}: Pick<Counts, 'configured' | 'degraded'>) {
  const bad = new Set(degraded.map((d) => d.connector.id));
  return (
    <section className="card db-card" aria-labelledby="db-connectors-h">
      <div className="db-card-head">
        <div>
          <h2 id="db-connectors-h">Connectors</h2>
          <div className="db-muted">{connectorsLine(configured.length, degraded.length)}</div>
        </div>
        <a className="btn sm ghost" href="#/connectors">
          Manage
        </a>
      </div>
      {configured.length === 0 ? (
        <p className="db-muted db-none">No connectors yet.</p>
      ) : (
        <ul className="db-tiles">
          {configured.map((c) => (
            <ConnectorTile key={c.id} connector={c} degraded={bad.has(c.id)} />
          ))}
        </ul>
      )}
      {degraded.length > 0 ? (
        <ul className="db-warnings">
          {degraded.map(({ connector, watch }) => (
            <li key={connector.id} className="db-warning wrap-any">
              <TriangleAlert size={15} aria-hidden="true" className="db-warn-icon" />
              <span>
                <b>
                  <bdi>{connector.name}</bdi> is degraded.
                </b>{' '}
                <bdi>{degradedText(watch)}</bdi>
              </span>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
});

function ConnectorTile({ connector, degraded }: { connector: ConnectorRecord; degraded: boolean }) {
  return (
    <li className={degraded ? 'db-tile db-tile-bad' : 'db-tile'} style={dotColour(connector.color)}>
      <span className="db-tile-dot" aria-hidden="true" />
      <span className="db-tile-name wrap-any">
        <bdi>{connector.name}</bdi>
      </span>
      {degraded ? (
        <TriangleAlert size={14} className="db-warn-icon" role="img" aria-label="Degraded" />
      ) : null}
    </li>
  );
}

/** Live events merged with the recent activity, newest first. */
export const EventStream = memo(function EventStream({ feed }: { feed: FeedItem[] }) {
  return (
    <section className="card db-card" aria-labelledby="db-stream-h">
      <div className="db-card-head">
        <h2 id="db-stream-h">Live event stream</h2>
      </div>
      {feed.length === 0 ? (
        <p className="db-muted db-none">Waiting for the first event…</p>
      ) : (
        <ol className="db-feed">
          {feed.map((item) => (
            <FeedRow key={item.key} event={item.event} />
          ))}
        </ol>
      )}
    </section>
  );
});

// An event keeps its object from feed to feed, so a new event draws only its own row.
const FeedRow = memo(function FeedRow({ event }: { event: LiveEvent }) {
  return (
    <li className={`db-event db-event-${feedTone(event.severity)}`}>
      <time className="db-event-time">{eventTime(event.timestamp)}</time>
      <span className="db-event-text wrap-any">
        <b>
          <bdi>{String(event.connector ?? '')}</bdi>
        </b>{' '}
        <bdi>{String(event.summary ?? '')}</bdi>
      </span>
    </li>
  );
});
