import { useState, type CSSProperties, type KeyboardEvent } from 'react';
import { usePoll } from '../../core/poll';
import { useApp } from '../../frame/AppContext';
import { LoadingGate } from '../../frame/LoadingGate';
import { PageFrame, crumb } from '../../frame/PageFrame';
import { navigate } from '../../frame/routes';
import { ToneChip } from '../../frame/ToneChip';
import { isConnected } from './catalog/guide';
import { ProviderLogo } from './catalog/ProviderLogo';
import type { ConnectorRecord } from './catalog/types';
import {
  connectedCount,
  groupConnectors,
  watchCounts,
  watchedLine,
  ConnectorsAnswer,
  WatchesAnswer,
  type ListFilter,
} from './logic';

const WATCH_POLL_MS = 15_000;
const FILTERS: ListFilter[] = ['all', 'connected'];

/** The tile's accent, read by the style sheet; a neutral grey without a colour. */
export function tint(color: string | null | undefined): CSSProperties {
  return { '--provider': color || 'var(--t3)' } as CSSProperties;
}

export function ConnectorsList() {
  const { project } = useApp();
  const list = usePoll('/api/connectors', ConnectorsAnswer, 0);
  const active = usePoll('/api/watch/active', WatchesAnswer, WATCH_POLL_MS);
  const [filter, setFilter] = useState<ListFilter>('all');
  const records = list.data?.connectors;

  const actions = (
    <div className="connectors-filter" role="group" aria-label="Filter">
      {FILTERS.map((f) => (
        <button
          key={f}
          type="button"
          className={`btn sm ${filter === f ? 'primary' : 'plain'}`}
          aria-pressed={filter === f}
          onClick={() => setFilter(f)}
        >
          {f}
        </button>
      ))}
    </div>
  );

  const sub = records ? (
    <span className="connectors-sub">
      <span>{connectedCount(records)} connected</span>
      <span>Credentials stay on this project's watcher and are tested before they are saved</span>
    </span>
  ) : undefined;

  return (
    <PageFrame
      crumb={crumb(project?.name, 'Connectors')}
      title="Connectors"
      sub={sub}
      actions={actions}
    >
      <LoadingGate source={list}>
        {(data) => (
          <ConnectorGroups
            records={data.connectors}
            filter={filter}
            counts={watchCounts(active.data?.watches ?? [])}
          />
        )}
      </LoadingGate>
    </PageFrame>
  );
}

interface GroupsProps {
  records: ConnectorRecord[];
  filter: ListFilter;
  counts: Map<string, number>;
}

function ConnectorGroups({ records, filter, counts }: GroupsProps) {
  const groups = groupConnectors(records, filter);
  if (groups.length === 0) {
    return (
      <p className="connectors-note">
        Nothing is connected yet. Switch to All to see every provider.
      </p>
    );
  }
  return (
    <>
      {groups.map((g) => (
        <section key={g.key} className="connectors-group" aria-labelledby={`cat-${g.key}`}>
          <h2 id={`cat-${g.key}`}>{g.label}</h2>
          <div className="connectors-grid">
            {g.records.map((r) => (
              <ConnectorTile key={r.id} record={r} watched={counts.get(r.id) ?? 0} />
            ))}
          </div>
        </section>
      ))}
    </>
  );
}

function ConnectorTile({ record, watched }: { record: ConnectorRecord; watched: number }) {
  const on = isConnected(record);
  const route = `connectors/${encodeURIComponent(record.id)}`;
  const line = watchedLine(watched);
  // A link opens on Enter by itself; Space, as on a button, opens it too.
  const onKeyDown = (e: KeyboardEvent<HTMLAnchorElement>) => {
    if (e.key === ' ') {
      e.preventDefault();
      navigate(route);
    }
  };
  return (
    <a
      href={`#/${route}`}
      className={`connectors-tile${on ? ' on' : ''}`}
      style={tint(record.color)}
      onKeyDown={onKeyDown}
    >
      <span className="connectors-tile-head">
        <span className="connectors-plate">
          <ProviderLogo id={record.id} size={32} />
        </span>
        <b>
          <bdi>{record.name}</bdi>
        </b>
        {on ? (
          <ToneChip tone="green">connected</ToneChip>
        ) : (
          <ToneChip tone="grey">not connected</ToneChip>
        )}
      </span>
      <span className="connectors-tile-desc">{record.description}</span>
      {line ? <span className="connectors-tile-watched">{line}</span> : null}
    </a>
  );
}
