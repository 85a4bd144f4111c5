import { X } from 'lucide-react';
import { navigate } from '../../frame/routes';
import {
  NO_SUMMARY,
  errorLines,
  groupRows,
  incidentBanner,
  nodeLinkRows,
  originBars,
  propRows,
  type LiveNodeState,
  type TopologySnapshot,
} from './topology';

/** What was clicked: name, id and props stay as they were at that moment. */
export interface SelectedNode {
  id: string;
  name: string;
  props: Record<string, unknown> | undefined;
}

export function MapOverview({ snapshot }: { snapshot: TopologySnapshot }) {
  const groups = groupRows(snapshot.view?.groups ?? undefined);
  const bars = originBars(snapshot.origins?.countries);
  const errors = errorLines(snapshot.errors);
  return (
    <aside className="sysmap-panel card" aria-label="How it fits together">
      <h2>How it fits together</h2>
      <p className="sysmap-summary">{snapshot.view?.summary || NO_SUMMARY}</p>
      {groups.length > 0 && (
        <ul className="sysmap-groups">
          {groups.map((g, i) => (
            <li key={`${g.name}-${i}`}>
              <b>{g.name}</b>
              <span>{g.detail}</span>
            </li>
          ))}
        </ul>
      )}
      <h3>Where users come from</h3>
      {bars.length > 0 ? (
        <>
          <ul className="sysmap-origins">
            {bars.map((b) => (
              <li key={b.country}>
                <span className="mono">{b.country}</span>
                <span className="sysmap-bar">
                  <span style={{ width: `${b.percent}%` }} />
                </span>
                <span className="sysmap-count">{b.count}</span>
              </li>
            ))}
          </ul>
          <p className="sysmap-note">
            From users who hit errors in Sentry (last 24h) — not total traffic.
          </p>
        </>
      ) : (
        <p className="sysmap-note">Unavailable: connect Sentry to see where affected users are.</p>
      )}
      <p className="sysmap-legend">
        <span className="sysmap-line solid" aria-hidden="true" /> discovered{' '}
        <span className="sysmap-line dashed" aria-hidden="true" /> inferred by Tovra
      </p>
      {errors.length > 0 && (
        <>
          <h3>Couldn't read</h3>
          {errors.map((line) => (
            <p key={line} className="sysmap-note">
              {line}
            </p>
          ))}
        </>
      )}
    </aside>
  );
}

export function NodePanel({
  selected,
  live,
  snapshot,
  onClose,
}: {
  selected: SelectedNode;
  live: LiveNodeState | undefined;
  snapshot: TopologySnapshot;
  onClose: () => void;
}) {
  const banner = incidentBanner(live);
  const props = propRows(selected.props);
  const links = nodeLinkRows(selected.id, snapshot.edges);
  return (
    <aside className="sysmap-panel card" aria-label={selected.name}>
      <div className="sysmap-panel-head">
        <h2 className="wrap-any">{selected.name}</h2>
        <button type="button" className="btn ghost sm" aria-label="Close" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="sysmap-id wrap-any">{selected.id}</div>
      {banner && (
        <button
          type="button"
          className="banner bad sysmap-incident-btn"
          onClick={() => navigate(`incidents/${banner.id}`)}
        >
          {banner.text}
        </button>
      )}
      {live?.summary && <p className="sysmap-summary">{live.summary}</p>}
      {props.length > 0 && (
        <dl className="sysmap-props">
          {props.map((p) => (
            <div key={p.key}>
              <dt>{p.key}</dt>
              <dd className="mono wrap-any">{p.value}</dd>
            </div>
          ))}
        </dl>
      )}
      <h3>Links</h3>
      <ul className="sysmap-links">
        {links.map((l, i) => (
          <li key={i} className="wrap-any">
            {l.arrow} <code className={l.inferred ? 'inferred' : undefined}>{l.other}</code>{' '}
            <span className="sysmap-note">{l.text}</span>
          </li>
        ))}
      </ul>
    </aside>
  );
}
