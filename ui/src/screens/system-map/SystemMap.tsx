import { Radar } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { relativeTime } from '../../frame/format';
import { PageFrame, crumb } from '../../frame/PageFrame';
import { useBusy } from '../../frame/useBusy';
import { useLayoutWorker } from '../graph/useGraphLayout';
import { MapCanvas } from './MapCanvas';
import { MapOverview, NodePanel, type SelectedNode } from './MapSidePanel';
import { snapshotOf, TopologyResponse } from './topology';
import './SystemMap.css';

export const TOPOLOGY_POLL_MS = 15_000;

/** "Rediscover": busy from the click until the map asked for after the scan is shown. */
function useDiscovery(reload: () => Promise<void>) {
  const request = useScopedRequest();
  const { toast } = useApp();
  const [busy, run] = useBusy();
  const discover = useCallback(
    () =>
      run(async () => {
        try {
          await request('/api/topology/discover', IgnoredAnswer, {
            method: 'POST',
            body: { enrich: true },
          });
          await reload();
          toast('Topology refreshed', 'ok');
        } catch (err) {
          toast(errorText(err), 'error');
        }
      }),
    [run, request, reload, toast],
  );
  return { busy, discover };
}

export function SystemMap() {
  const { project } = useApp();
  const source = usePoll('/api/topology', TopologyResponse, TOPOLOGY_POLL_MS);
  const { busy, discover } = useDiscovery(source.reload);
  // Started with the screen, so the engine is ready by the time the first answer is in.
  const layoutWorker = useLayoutWorker(true);
  const [selected, setSelected] = useState<SelectedNode | null>(null);
  const snapshot = useMemo(() => snapshotOf(source.data), [source.data]);
  const live = source.data?.live;

  const select = useCallback(
    (id: string) => {
      const node = snapshot?.nodes.find((n) => n.id === id);
      if (node) setSelected({ id: node.id, name: node.name, props: node.props });
    },
    [snapshot],
  );

  const sub = snapshot
    ? [
        `${snapshot.nodes.length} components`,
        `${snapshot.edges.length} links`,
        `v${snapshot.version} · discovered ${relativeTime(snapshot.created_at)}`,
      ].join(' · ')
    : undefined;

  let body;
  if (snapshot) {
    body = (
      <div className="sysmap-body">
        <MapCanvas snapshot={snapshot} live={live} onSelect={select} layoutWorker={layoutWorker} />
        {selected ? (
          <NodePanel
            selected={selected}
            live={live?.get(selected.id)}
            snapshot={snapshot}
            onClose={() => setSelected(null)}
          />
        ) : (
          <MapOverview snapshot={snapshot} />
        )}
      </div>
    );
  } else if (source.data === undefined && source.error !== undefined && !source.loading) {
    body = (
      <div className="banner bad" role="alert">
        <span>Could not load the map: {source.error} </span>
        <button type="button" className="btn sm plain" onClick={() => source.reload()}>
          Try again
        </button>
      </div>
    );
  } else {
    body = (
      <EmptyState title="No map yet">
        Tovra builds this from your connected infrastructure.{' '}
        <button type="button" className="linkbtn" onClick={() => void discover()} disabled={busy}>
          Discover now
        </button>
      </EmptyState>
    );
  }

  return (
    <PageFrame
      crumb={crumb(project?.name, 'Topology')}
      title="System map"
      sub={sub}
      actions={
        <button
          type="button"
          className="btn sm plain"
          onClick={() => void discover()}
          disabled={busy}
        >
          <Radar size={16} aria-hidden="true" /> {busy ? 'Scanning…' : 'Rediscover'}
        </button>
      }
    >
      {body}
    </PageFrame>
  );
}
