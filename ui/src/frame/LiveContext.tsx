import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { openLiveEvents } from '../core/live';
import { usePoll, type PollSource } from '../core/poll';
import type { LiveEvent, MetricSample, ProjectScope } from '../core/types';
import { IncidentsAnswer } from '../domain/incidents/schema';
import type { Incident } from '../domain/incidents/types';
import {
  addLiveEvents,
  addSamples,
  hasCritical,
  incidentCounts,
  type IncidentCounts,
} from './liveData';

export const INCIDENT_POLL_MS = 10000;

export interface LiveState {
  incidents: PollSource<{ incidents: Incident[] }>;
  /** Newest first, at most 200. */
  liveEvents: LiveEvent[];
  /** Oldest first, at most 2000. */
  samples: MetricSample[];
  live: boolean;
  counts: IncidentCounts;
}

export const LiveContext = createContext<LiveState | undefined>(undefined);

export function useLive(): LiveState {
  const live = useContext(LiveContext);
  if (!live) throw new Error('useLive needs the main frame');
  return live;
}

/** The main frame's shared live data: one incidents poll and one live event stream per scope. */
export function LiveProvider({
  scope,
  children,
}: {
  scope: ProjectScope | undefined;
  children: ReactNode;
}) {
  const incidents = usePoll('/api/incidents', IncidentsAnswer, INCIDENT_POLL_MS);
  const [liveEvents, setLiveEvents] = useState<LiveEvent[]>([]);
  const [samples, setSamples] = useState<MetricSample[]>([]);
  const [live, setLive] = useState(false);
  const reloadRef = useRef(incidents.reload);
  reloadRef.current = incidents.reload;

  useEffect(() => {
    setLiveEvents([]);
    setSamples([]);
    if (!scope) return;
    const stop = openLiveEvents(scope, {
      onLive: setLive,
      onEvents: (batch) => {
        setLiveEvents((kept) => addLiveEvents(kept, batch));
        if (hasCritical(batch)) void reloadRef.current();
      },
      onMetrics: (msg) => {
        if (msg.samples.length > 0) {
          const fresh = msg.samples;
          setSamples((kept) => addSamples(kept, fresh));
        }
      },
    });
    return () => {
      stop();
      setLive(false);
    };
  }, [scope]);

  const list = incidents.data?.incidents;
  const counts = useMemo(() => incidentCounts(list ?? []), [list]);
  const value = useMemo<LiveState>(
    () => ({ incidents, liveEvents, samples, live, counts }),
    [incidents, liveEvents, samples, live, counts],
  );
  return <LiveContext.Provider value={value}>{children}</LiveContext.Provider>;
}
