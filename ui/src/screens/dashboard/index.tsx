import { Suspense, lazy, useCallback, useMemo, useState } from 'react';
import * as v from 'valibot';
import { usePoll } from '../../core/poll';
import { optList } from '../../core/schema';
import { LiveEvent } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { useLive } from '../../frame/LiveContext';
import { PageFrame, crumb } from '../../frame/PageFrame';
import type { ScreenProps } from '../../frame/screenTypes';
import { ConnectorsAnswer, WatchesAnswer } from '../connectors/logic';
import { ServicesView } from '../telemetry/ServicesView';
import type { TimeRange } from '../telemetry/types';
import { useMergedTelemetry } from '../telemetry/useTelemetry';
import { ConnectorsCard, EventStream, UrgentCard } from './ActivityView';
import { DecisionRail } from './DecisionRail';
import { Gate } from './Gate';
import { DecisionBanner, KpiStrip, ViewTabs } from './Header';
import {
  countSources,
  dashboardTab,
  decisionBanner,
  eventFeed,
  kpis as computeKpis,
  subItems,
  urgentIncident,
} from './logic';
import './Dashboard.css';

export const WATCH_POLL_MS = 15_000;
const ACTIVITY_PATH = '/api/dashboard/activity?limit=30';
/** Names longer than this get a smaller title, so the page head stays a head. */
const LONG_TITLE = 48;

const NONE: never[] = [];

const ActivityAnswer = v.object({ events: optList(LiveEvent) });

/** The first screen of a project: what waits on the user, what is broken, how services do. */
export default function Dashboard({ parts }: ScreenProps) {
  const { project } = useApp();
  const live = useLive();
  const tab = dashboardTab(parts);
  // The range lives only while the screen is open; tabs are routes, so switching keeps it.
  const [range, setRange] = useState<TimeRange>('1h');
  const onRange = useCallback((r: TimeRange) => setRange(r), []);

  const telemetry = useMergedTelemetry(range, live.samples);
  const watchSource = usePoll('/api/watch/active', WatchesAnswer, WATCH_POLL_MS);
  const connectorSource = usePoll('/api/connectors', ConnectorsAnswer, 0);
  const activity = usePoll(tab === 'activity' ? ACTIVITY_PATH : null, ActivityAnswer, 0);

  const incidents = live.incidents.data?.incidents ?? NONE;
  // Watches and connectors that failed to load count as none until a later load succeeds.
  const watches = watchSource.data?.watches ?? NONE;
  const connectors = connectorSource.data?.connectors ?? NONE;
  const counts = useMemo(
    () => countSources(incidents, watches, connectors),
    [incidents, watches, connectors],
  );
  const banner = useMemo(() => decisionBanner(counts), [counts]);
  const telemetryServices = telemetry.source.data ? telemetry.services : undefined;
  const kpis = useMemo(() => computeKpis(counts, telemetryServices), [counts, telemetryServices]);
  const urgent = useMemo(() => urgentIncident(incidents), [incidents]);
  const recent = activity.data?.events;
  const feed = useMemo(() => eventFeed(live.liveEvents, recent), [live.liveEvents, recent]);

  const incidentsKnown = live.incidents.data !== undefined;
  const watchesSettled =
    watchSource.data !== undefined || (watchSource.error !== undefined && !watchSource.loading);
  // The banner needs the incidents and the first answer about watches, so it never flips from
  // "No watches yet" to "All quiet" on opening.
  const bannerSource = useMemo(
    () => ({
      data: incidentsKnown && watchesSettled ? true : undefined,
      error: live.incidents.error,
      loading: live.incidents.loading || !watchesSettled,
      reload: live.incidents.reload,
    }),
    [
      incidentsKnown,
      watchesSettled,
      live.incidents.error,
      live.incidents.loading,
      live.incidents.reload,
    ],
  );

  // A failed connector load shows as no connectors rather than as an error.
  const connectorsSettled = connectorSource.data !== undefined || !connectorSource.loading;
  const connectorsShown = useMemo(
    () => ({
      data: connectorsSettled ? true : undefined,
      error: undefined,
      loading: !connectorsSettled,
      reload: connectorSource.reload,
    }),
    [connectorsSettled, connectorSource.reload],
  );

  const title = project?.name || 'Dashboard';
  const [domains, connectorCount, watchCount] = subItems(
    project?.domains?.length ?? 0,
    counts.configured.length,
    counts.active.length,
  );

  return (
    <PageFrame
      crumb={crumb(project?.name, 'Dashboard')}
      title={
        <bdi className={title.length > LONG_TITLE ? 'db-title db-title-long wrap-any' : 'db-title wrap-any'}>
          {title}
        </bdi>
      }
      sub={
        <span className="db-sub">
          <span>{domains}</span>
          <span>{connectorCount}</span>
          <span>{watchCount}</span>
        </span>
      }
    >
      <Gate source={bannerSource} label="Loading decisions">
        {() => <DecisionBanner banner={banner} />}
      </Gate>
      <KpiStrip kpis={kpis} incidentsKnown={incidentsKnown} watchesKnown={watchesSettled} />
      <ViewTabs tab={tab} range={range} onRange={onRange} />
      {tab === 'code' ? (
        <CodeMapView />
      ) : (
        <div className="db-columns">
          <div className="db-view">
            {tab === 'services' ? (
              <ServicesView telemetry={telemetry} hasConnectors={counts.configured.length > 0} />
            ) : (
              <>
                <Gate source={live.incidents} label="Loading incidents">
                  {() => <UrgentCard incident={urgent} />}
                </Gate>
                <Gate source={connectorsShown} label="Loading connectors">
                  {() => (
                    <ConnectorsCard configured={counts.configured} degraded={counts.degraded} />
                  )}
                </Gate>
                <EventStream feed={feed} />
              </>
            )}
          </div>
          <DecisionRail incidents={incidents} source={live.incidents} />
        </div>
      )}
    </PageFrame>
  );
}

// The code map carries the graph drawing and layout code: it loads the first time the view opens.
const CodeMap = lazy(() => import('../code-map/index'));

function CodeMapView() {
  return (
    <Suspense fallback={<div className="skeleton" role="status" aria-label="Loading" />}>
      <CodeMap parts={NONE} />
    </Suspense>
  );
}
