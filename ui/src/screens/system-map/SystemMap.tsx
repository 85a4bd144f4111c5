import { Radar } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import { usePoll } from '../../core/poll';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { relativeTime } from '../../frame/format';
import { PageFrame, crumb } from '../../frame/PageFrame';
import { MapCanvas } from './MapCanvas';
import { MapOverview, NodePanel, type SelectedNode } from './MapSidePanel';
import { snapshotOf, type TopologyResponse } from './topology';
import './SystemMap.css';

export const TOPOLOGY_POLL_MS = 15_000;

function useDiscovery(reload: () => void) {
  const request = useScopedRequest();
  const { toast } = useApp();
  const [busy, setBusy] = useState(false);
  const discover = useCallback(() => {
    setBusy(true);
    request('/api/topology/discover', { method: 'POST', body: { enrich: true } }).then(
      () => {
        setBusy(false);
        reload();
        toast('Topology refreshed', 'ok');
      },
      (err: unknown) => {
        setBusy(false);
        toast(err instanceof Error ? err.message : String(err), 'error');
      },
    );
  }, [request, reload, toast]);
  return { busy, discover };
}

export function SystemMap() {
  const { project } = useApp();
  const source = usePoll<TopologyResponse>('/api/topology', TOPOLOGY_POLL_MS);
  const { busy, discover } = useDiscovery(source.reload);
  const [selected, setSelected] = useState<SelectedNode | null>(null);
  const snapshot = useMemo(() => snapshotOf(source.data), [source.data]);
  const live = source.data?.live ?? undefined;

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
        <MapCanvas snapshot={snapshot} live={live} onSelect={select} />
        {selected ? (
          <NodePanel
            selected={selected}
            live={live?.[selected.id]}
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
        <button type="button" className="linkbtn" onClick={discover} disabled={busy}>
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
        <button type="button" className="btn sm plain" onClick={discover} disabled={busy}>
          <Radar size={16} aria-hidden="true" /> {busy ? 'Scanning…' : 'Rediscover'}
        </button>
      }
    >
      {body}
    </PageFrame>
  );
}
