import { useEffect, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { useScopedRequest } from '../../core/scoped';
import type { Project } from '../../core/types';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { relativeTime } from '../../frame/format';
import { PageFrame } from '../../frame/PageFrame';
import { changedInterval, WatchesAnswer, type WatchRecord } from '../connectors/logic';
import { IgnoredAnswer } from '../../core/schema';
import { listNodes, moveApi } from './api';
import { CloudWatch } from './CloudWatch';
import { nodeLine, nodeTone, runsOn } from './logic';
import { moveFailureText, moveQuestion, moveWatcher, type PlacementChoice } from './placement';
import { PlacementPicker } from './PlacementPicker';
import type { NodeRecord } from './schema';
import { useLoad } from './useLoad';
import { WatchTable } from './WatchTable';
import { useWatchOperation } from '../connectors/useWatchOperation';
import './Watchers.css';

const WATCH_POLL_MS = 10_000;

/** Route `watchers`: where the project is watched from, its nodes and everything it polls. */
export default function Screen() {
  const { project } = useApp();
  if (!project) return null;
  return <WatchersPage project={project} />;
}

function WatchersPage({ project }: { project: Project }) {
  const { scope, toast, refreshProjects } = useApp();
  const request = useScopedRequest();
  const active = usePoll('/api/watch/active', WatchesAnswer, WATCH_POLL_MS);
  const nodes = useNodes(project.id);
  const [picking, setPicking] = useState(false);
  const { busy, operate } = useWatchOperation(active.reload, toast);

  const watches = active.data?.watches;

  const watchPath = (w: WatchRecord) => `/api/connectors/${encodeURIComponent(w.connector)}/watch`;

  function retime(w: WatchRecord, text: string) {
    const interval = changedInterval(text, w.interval);
    if (interval === null) return;
    void operate(() =>
      request(watchPath(w), IgnoredAnswer, {
        method: 'PUT',
        body: { watch_id: w.watch_id, interval },
      }),
    );
  }

  function toggle(w: WatchRecord) {
    const action = w.status === 'paused' ? 'resume' : 'pause';
    void operate(() =>
      request(`${watchPath(w)}/${action}`, IgnoredAnswer, {
        method: 'POST',
        body: { watch_id: w.watch_id },
      }),
    );
  }

  function stop(w: WatchRecord) {
    void operate(() =>
      request(`${watchPath(w)}?watch_id=${encodeURIComponent(w.watch_id)}`, IgnoredAnswer, {
        method: 'DELETE',
      }),
    );
  }

  /*
   * A move stops every watch on the watcher being left, so a choice first asks; nothing is sent
   * until it is confirmed. The watches named in the question are the ones stopped. The promise
   * handed back to the picker settles once the question is answered and any move has ended, so
   * the form that produced the choice stays busy until then.
   */
  const asking = useRef<Question | undefined>(undefined);
  const [question, setQuestion] = useState<Question>();
  const [moving, setMoving] = useState(false);
  const [moveFailure, setMoveFailure] = useState<string>();

  function settleQuestion() {
    asking.current?.settle();
    asking.current = undefined;
    setQuestion(undefined);
  }
  useEffect(() => () => asking.current?.settle(), []);

  function move(choice: PlacementChoice): Promise<void> {
    settleQuestion();
    setMoveFailure(undefined);
    return new Promise<void>((settle) => {
      const q: Question = { choice, watches: watches ? [...watches] : undefined, settle };
      asking.current = q;
      setQuestion(q);
    });
  }

  async function confirmMove(q: Question) {
    if (moving) return;
    setMoving(true);
    try {
      await moveWatcher(q.choice, q.watches ?? [], moveApi(project, scope));
      setPicking(false);
      await refreshProjects().catch(() => undefined);
      toast('Watcher placement updated', 'ok');
    } catch (err) {
      const text = moveFailureText(err);
      setMoveFailure(text);
      toast(text, 'error');
      // Part of the move may be saved: show the placement the core holds now.
      await refreshProjects().catch(() => undefined);
    } finally {
      void nodes.reload();
      void active.reload();
      setMoving(false);
      settleQuestion();
    }
  }

  function togglePicker() {
    if (moving) return;
    settleQuestion();
    setMoveFailure(undefined);
    setPicking((v) => !v);
  }

  const actions = (
    <>
      <a className="btn plain sm" href="#/connectors">
        Add services
      </a>
      <button
        type="button"
        className={`btn sm ${picking ? 'plain' : 'primary'}`}
        aria-expanded={picking}
        disabled={moving}
        onClick={togglePicker}
      >
        {picking ? 'Cancel' : 'Move watcher'}
      </button>
    </>
  );

  return (
    <PageFrame
      crumb={`${project.name} / Watchers`}
      title="Where Tovra watches from"
      sub={
        <span className="w-text">
          Runs on: <b>{runsOn(project, nodes.list)}</b>
        </span>
      }
      actions={actions}
    >
      <div className="w-page">
        {picking ? (
          <section className="card w-picker" aria-label="Move watcher">
            {question ? (
              <MoveConfirm
                question={question}
                from={runsOn(project, nodes.list)}
                moving={moving}
                onConfirm={() => void confirmMove(question)}
                onDecline={settleQuestion}
              />
            ) : null}
            {moveFailure ? (
              <p className="banner bad w-text w-move-failed" role="alert">
                {moveFailure}
              </p>
            ) : null}
            <PlacementPicker project={project} onChoice={move} />
          </section>
        ) : null}
        {nodes.list.length > 0 ? <NodesCard nodes={nodes.list} /> : null}
        <Watches source={active} watches={watches}>
          {(list) => (
            <WatchTable
              watches={list}
              busy={busy}
              onRetime={retime}
              onToggle={toggle}
              onStop={stop}
            />
          )}
        </Watches>
        <CloudWatch project={project} />
      </div>
    </PageFrame>
  );
}

interface Question {
  choice: PlacementChoice;
  /** The watches the move will stop; undefined while the list has not loaded. */
  watches: WatchRecord[] | undefined;
  settle(): void;
}

function MoveConfirm({
  question,
  from,
  moving,
  onConfirm,
  onDecline,
}: {
  question: Question;
  from: string;
  moving: boolean;
  onConfirm(): void;
  onDecline(): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const q = moveQuestion(question.choice, question.watches?.length, from);
  useEffect(() => {
    // The question may come up far below, after a long install form: bring it into view.
    box.current?.scrollIntoView?.({ block: 'nearest' });
    box.current?.focus();
  }, [question]);
  return (
    <div
      ref={box}
      className="w-confirm"
      role="alertdialog"
      aria-labelledby="w-confirm-title"
      aria-describedby="w-confirm-text"
      tabIndex={-1}
    >
      <b id="w-confirm-title" className="w-text">
        {q.title}
      </b>
      <p id="w-confirm-text" className="w-text">
        {q.text}
      </p>
      <div className="w-confirm-actions">
        <button
          type="button"
          className="btn danger sm"
          disabled={moving}
          aria-busy={moving || undefined}
          onClick={onConfirm}
        >
          {q.confirm}
        </button>
        <button type="button" className="btn plain sm" disabled={moving} onClick={onDecline}>
          Don&apos;t move
        </button>
      </div>
    </div>
  );
}

/** The project's nodes, loaded when the project changes; a failed load keeps the last list. */
function useNodes(projectId: string) {
  const loaded = useLoad(projectId, () => listNodes(projectId));
  const last = useRef<{ id: string; list: NodeRecord[] }>({ id: projectId, list: [] });
  if (loaded.data) last.current = { id: projectId, list: loaded.data };
  else if (last.current.id !== projectId) last.current = { id: projectId, list: [] };
  return { list: last.current.list, reload: loaded.reload };
}

function NodesCard({ nodes }: { nodes: NodeRecord[] }) {
  return (
    <section className="card w-nodes" aria-labelledby="w-nodes-head">
      <h2 id="w-nodes-head">Nodes</h2>
      <ul>
        {nodes.map((n) => (
          <li key={n.id}>
            <span
              className={`w-dot w-dot-${nodeTone(n.status)}`}
              role="img"
              aria-label={n.status}
            />
            <div className="w-text">
              <b>{n.name}</b>{' '}
              <span className="w-meta">{nodeLine(n, relativeTime(n.last_seen))}</span>
              {n.error ? <div className="w-bad">{n.error}</div> : null}
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

function Watches({
  source,
  watches,
  children,
}: {
  source: { error?: string; loading: boolean };
  watches: WatchRecord[] | undefined;
  children(list: WatchRecord[]): ReactNode;
}) {
  if (!watches) {
    if (source.error !== undefined && !source.loading) {
      return (
        <div className="banner bad w-text" role="alert">
          Could not load watches: {source.error}
        </div>
      );
    }
    return <div className="skeleton" role="status" aria-label="Loading" />;
  }
  if (watches.length === 0) {
    return (
      <EmptyState title="No active watches">
        Connect a provider, then add the services Tovra should watch.{' '}
        <a href="#/connectors">Open connectors</a>
      </EmptyState>
    );
  }
  return <section className="card w-watches">{children(watches)}</section>;
}
