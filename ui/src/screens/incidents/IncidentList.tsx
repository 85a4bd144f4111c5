import { useState, type KeyboardEvent } from 'react';
import { EmptyState } from '../../frame/EmptyState';
import { useApp } from '../../frame/AppContext';
import { relativeTime } from '../../frame/format';
import { useLive } from '../../frame/LiveContext';
import { LoadingGate } from '../../frame/LoadingGate';
import { PageFrame, crumb } from '../../frame/PageFrame';
import { navigate } from '../../frame/routes';
import { entitiesLine, lastActivity, signalsCell } from './logic';
import { isClosed } from '../../domain/incidents/status';
import { StatusChip } from './StatusChip';
import type { Incident } from '../../domain/incidents/types';

type Filter = 'active' | 'closed';

export function IncidentList() {
  const { project } = useApp();
  const { incidents } = useLive();
  const [filter, setFilter] = useState<Filter>('active');

  return (
    <PageFrame
      crumb={crumb(project?.name, 'Incidents')}
      title="Incidents"
      sub="Opened by Tovra from correlated signals; every fix needs your approval of the exact plan."
      actions={
        <div className="inc-seg" role="group" aria-label="Show">
          {(['active', 'closed'] as const).map((f) => (
            <button
              key={f}
              type="button"
              className={f === filter ? 'inc-seg-on' : ''}
              aria-pressed={f === filter}
              onClick={() => setFilter(f)}
            >
              {f}
            </button>
          ))}
        </div>
      }
    >
      <LoadingGate source={incidents}>
        {(data) => <IncidentTable incidents={data.incidents} filter={filter} />}
      </LoadingGate>
    </PageFrame>
  );
}

function IncidentTable({ incidents, filter }: { incidents: Incident[]; filter: Filter }) {
  const rows = incidents.filter((i) => isClosed(i.status) === (filter === 'closed'));
  if (rows.length === 0) {
    return <EmptyState title={filter === 'active' ? 'Nothing open' : 'No closed incidents yet'} />;
  }
  const open = (id: string) => navigate(`incidents/${id}`);
  const onKey = (e: KeyboardEvent, id: string) => {
    if (e.key === 'Enter') open(id);
  };
  return (
    <div className="card inc-table-card">
      <table className="table inc-table">
        <thead>
          <tr>
            <th>Incident</th>
            <th>Status</th>
            <th>Signals</th>
            <th>Opened</th>
            <th>Last activity</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((inc) => (
            <tr
              key={inc.id}
              tabIndex={0}
              className="inc-row"
              onClick={() => open(inc.id)}
              onKeyDown={(e) => onKey(e, inc.id)}
            >
              <td>
                <div className="inc-row-title">
                  <bdi>{inc.title}</bdi>
                </div>
                <div className="inc-muted">{entitiesLine(inc)}</div>
              </td>
              <td>
                <StatusChip status={inc.status} />
              </td>
              <td className="mono">{signalsCell(inc)}</td>
              <td className="nowrap">{relativeTime(inc.opened_at)}</td>
              <td className="inc-muted">{lastActivity(inc)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
