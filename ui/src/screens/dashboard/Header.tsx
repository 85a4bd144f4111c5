import { CircleCheck, Radar, ShieldExclamationPoint, Siren } from 'lucide-react';
import { memo, type ReactNode } from 'react';
import type { TimeRange } from '../telemetry/types';
import type { Banner, DashboardTab, Kpis } from './logic';

/** The answer to "does anything need me?": decisions, else open incidents, else the watch. */
const BANNER_ICONS = {
  decision: ShieldExclamationPoint,
  incident: Siren,
  quiet: CircleCheck,
  none: Radar,
};

export const DecisionBanner = memo(function DecisionBanner({ banner }: { banner: Banner }) {
  const Icon = BANNER_ICONS[banner.kind];
  return (
    <section
      className={`card db-banner ${banner.accent ? 'db-banner-accent' : 'db-banner-calm'} db-banner-${banner.kind}`}
      aria-label="Decisions waiting"
    >
      <span className="db-banner-icon" aria-hidden="true">
        <Icon size={22} />
      </span>
      <div className="db-banner-text">
        <h2>
          {banner.count ? <span className="db-accent-text">{banner.count}</span> : null}
          {banner.heading}
        </h2>
        <p>
          {banner.kind === 'none' ? (
            // The way out of an empty dashboard is one click away.
            <>
              Nothing is being monitored. Start watches from <a href="#/watchers">Watchers</a>.
            </>
          ) : (
            banner.line
          )}
        </p>
      </div>
    </section>
  );
});

function Kpi({
  value,
  label,
  href,
  warn,
}: {
  value: ReactNode;
  label: string;
  href?: string;
  warn?: boolean;
}) {
  const body = (
    <>
      <span className={`db-kpi-value${warn ? ' db-warn-text' : ''}`}>{value}</span>
      <span className="db-kpi-label">{label}</span>
    </>
  );
  return href ? (
    <a className="card db-kpi db-kpi-link" href={href}>
      {body}
    </a>
  ) : (
    <div className="card db-kpi">{body}</div>
  );
}

/** Four numbers: open incidents, watch health, median response time, failing services. */
export const KpiStrip = memo(function KpiStrip({
  kpis,
  incidentsKnown,
  watchesKnown,
}: {
  kpis: Kpis;
  /** Until the first answer of a source, its figure is "—" rather than a misleading 0. */
  incidentsKnown: boolean;
  watchesKnown: boolean;
}) {
  const dash = '—';
  return (
    <div className="db-kpis">
      <Kpi value={incidentsKnown ? kpis.open : dash} label="open incidents" href="#/incidents" />
      <Kpi
        value={watchesKnown ? `${kpis.healthy}/${kpis.active}` : dash}
        label="watches healthy"
        href="#/watchers"
        warn={watchesKnown && kpis.watchWarning}
      />
      <Kpi
        value={
          kpis.medianMs === undefined ? (
            dash
          ) : (
            <>
              {kpis.medianMs}
              <small className="db-kpi-unit"> ms</small>
            </>
          )
        }
        label="median response time"
      />
      <Kpi value={kpis.failing ?? dash} label="services failing" />
    </div>
  );
});

const TABS: { id: DashboardTab; label: string }[] = [
  { id: 'services', label: 'Services' },
  { id: 'code', label: 'Code map' },
  { id: 'activity', label: 'Activity' },
];

export const RANGES: TimeRange[] = ['1h', '6h', '24h'];

/** The three views as links (the view is part of the route), and the range on Services. */
export const ViewTabs = memo(function ViewTabs({
  tab,
  range,
  onRange,
}: {
  tab: DashboardTab;
  range: TimeRange;
  onRange: (r: TimeRange) => void;
}) {
  return (
    <div className="db-tabbar">
      <nav className="db-tabs" aria-label="Dashboard views">
        {TABS.map((t) => (
          <a
            key={t.id}
            href={`#/overview/${t.id}`}
            className={t.id === tab ? 'db-tab db-tab-on' : 'db-tab'}
            aria-current={t.id === tab ? 'page' : undefined}
          >
            {t.label}
          </a>
        ))}
      </nav>
      {tab === 'services' ? (
        <div className="db-seg" role="group" aria-label="Time range">
          {RANGES.map((r) => (
            <button
              key={r}
              type="button"
              className={r === range ? 'db-seg-on' : ''}
              aria-pressed={r === range}
              onClick={() => onRange(r)}
            >
              {r}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
});
