import { useEffect, useState } from 'react';
import { countText, relativeTime } from '../../frame/format';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { PageFrame } from '../../frame/PageFrame';
import { navigate } from '../../frame/routes';
import type { ScreenProps } from '../../frame/screenTypes';
import { watchedFrom } from '../../frame/Sidebar';
import { ToneChip } from '../../frame/ToneChip';
import type { Project } from '../../core/types';
import { statusLabel, statusTone } from '../../domain/incidents/status';
import { fetchClient } from './fetch';
import { ClientsPoller, type ClientState } from '../../domain/clients/poller';
import type { ClientSummary } from './summary';
import './Clients.css';

type States = ReadonlyMap<string, ClientState<ClientSummary>>;

export default function ClientsScreen(_props: ScreenProps) {
  const { projects, selectProject } = useApp();
  const [states, setStates] = useState<States>(new Map());
  const [poller] = useState(
    () => new ClientsPoller({ fetchOne: fetchClient, onChange: setStates }),
  );

  useEffect(() => () => poller.stop(), [poller]);
  useEffect(() => poller.setProjects(projects ?? []), [poller, projects]);

  const open = (p: Project) => {
    selectProject(p.id);
    navigate('overview');
  };
  const list = projects ?? [];
  return (
    <PageFrame
      crumb="All clients"
      title="All clients"
      sub={`${countText(list.length, 'project')}, each checked every 15 seconds`}
    >
      {list.length === 0 ? (
        <EmptyState title="No projects yet">Add a project to watch a client's systems.</EmptyState>
      ) : (
        <div className="card clients-card">
          <table className="table clients-table">
            <thead>
              <tr>
                <th scope="col">Client</th>
                <th scope="col">Watched from</th>
                <th scope="col">Reachable</th>
                <th scope="col">Open incidents</th>
                <th scope="col">Decisions waiting</th>
                <th scope="col">Services failing</th>
              </tr>
            </thead>
            <tbody>
              {list.map((p) => (
                <ClientRow key={p.id} project={p} state={states.get(p.id)} onOpen={open} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </PageFrame>
  );
}

function ClientRow({
  project,
  state,
  onOpen,
}: {
  project: Project;
  state: ClientState<ClientSummary> | undefined;
  onOpen(p: Project): void;
}) {
  const s = state?.summary;
  const node = project.watcher?.node_id;
  return (
    // The whole row opens the project; its name is the button keyboards and readers use.
    <tr className="clients-row" onClick={() => onOpen(project)}>
      <th scope="row">
        <button
          type="button"
          className="clients-name"
          onClick={(e) => {
            e.stopPropagation();
            onOpen(project);
          }}
        >
          <bdi>{project.name}</bdi>
        </button>
        <div className="clients-id mono">{project.id}</div>
      </th>
      <td className="clients-watched">
        {watchedFrom(project) || '—'}
        {node ? <div className="clients-id mono">{node}</div> : null}
      </td>
      <td>
        <Reach state={state} />
      </td>
      <td>
        {!s ? (
          '—'
        ) : s.openTotal === 0 ? (
          <span className="clients-none">none</span>
        ) : (
          <span className="clients-chips">
            {s.open.map((o) => (
              <ToneChip key={o.status} tone={statusTone(o.status)}>
                {o.count} {statusLabel(o.status)}
              </ToneChip>
            ))}
          </span>
        )}
      </td>
      <td>
        {!s ? (
          '—'
        ) : s.waiting === 0 ? (
          <span className="clients-none">none</span>
        ) : (
          <>
            <ToneChip tone="pink">{s.waiting}</ToneChip>{' '}
            <span className="clients-wait">oldest {relativeTime(s.oldestWaitSince)}</span>
          </>
        )}
      </td>
      <td>
        {!s ? (
          '—'
        ) : s.failing === 0 ? (
          <span className="clients-none">none of {s.services}</span>
        ) : (
          <ToneChip tone="red">
            {s.failing} of {s.services}
          </ToneChip>
        )}
      </td>
    </tr>
  );
}

function Reach({ state }: { state: ClientState<ClientSummary> | undefined }) {
  if (!state || (state.loading && !state.checkedAt)) return <ToneChip>checking…</ToneChip>;
  if (state.error) {
    return (
      <span className="clients-reach">
        <ToneChip tone="red">unreachable</ToneChip>
        <span className="clients-error">{state.error}</span>
      </span>
    );
  }
  return <ToneChip tone="green">reachable</ToneChip>;
}
