import { Pause, Play, Plus, Trash2 } from 'lucide-react';
import { useState, type FormEvent, type KeyboardEvent } from 'react';
import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { relativeTime } from '../../frame/format';
import { ToneChip } from '../../frame/ToneChip';
import { guideFor } from './catalog/guide';
import type { ConnectorRecord } from './catalog/types';
import {
  RESOURCE_LIST_CAP,
  changedInterval,
  newWatchInterval,
  unwatchedResources,
  watchesOf,
  watchTone,
  ResourcesAnswer,
  WatchesAnswer,
  type WatchRecord,
} from './logic';
import { IgnoredAnswer } from '../../core/schema';
import { useWatchOperation } from './useWatchOperation';

export interface WatchManagerProps {
  connector: ConnectorRecord;
  connected: boolean;
}

const WATCH_POLL_MS = 10_000;

/** Fails with the label in front of the core's message, so one catch can toast every operation. */
class LabelledError extends Error {}

function labelled(label: string, err: unknown): LabelledError {
  return new LabelledError(`${label}: ${errorText(err)}`);
}

export function WatchManager({ connector, connected }: WatchManagerProps) {
  const { toast } = useApp();
  const request = useScopedRequest();
  const id = connector.id;
  const watchPath = `/api/connectors/${encodeURIComponent(id)}/watch`;
  const active = usePoll('/api/watch/active', WatchesAnswer, WATCH_POLL_MS);
  const resources = usePoll(
    connected ? `/api/connectors/${encodeURIComponent(id)}/resources` : null,
    ResourcesAnswer,
    0,
  );
  const guide = guideFor(id);
  const [target, setTarget] = useState('');
  const [every, setEvery] = useState(String(guide ? guide.interval : 60));
  const { busy, isBusy, operate } = useWatchOperation(active.reload, toast);

  const own = watchesOf(active.data?.watches ?? [], id);
  const unwatched = unwatchedResources(resources.data?.resources ?? [], own);

  async function addWatch(t: string, interval: number) {
    try {
      await request(watchPath, IgnoredAnswer, { method: 'POST', body: { target: t, interval } });
    } catch (err) {
      throw labelled(`Could not watch ${t}`, err);
    }
  }

  function watchOne(t: string) {
    const interval = newWatchInterval(every, id);
    return operate(() => addWatch(t, interval));
  }

  function watchAll() {
    const queue = [...unwatched];
    const interval = newWatchInterval(every, id);
    let added = 0;
    return operate(
      async () => {
        // Strictly one after another; the first failure ends the run.
        for (const r of queue) {
          try {
            await request(watchPath, IgnoredAnswer, {
              method: 'POST',
              body: { target: r.id, interval },
            });
          } catch (err) {
            throw labelled('Could not add all', err);
          }
          added += 1;
        }
      },
      () => added > 0,
    );
  }

  function retime(w: WatchRecord, text: string): Promise<void> {
    const interval = changedInterval(text, w.interval);
    if (interval === null) return Promise.resolve();
    return operate(async () => {
      try {
        await request(watchPath, IgnoredAnswer, {
          method: 'PUT',
          body: { watch_id: w.watch_id, interval },
        });
      } catch (err) {
        throw labelled('Could not change the interval', err);
      }
    });
  }

  function toggle(w: WatchRecord) {
    const action = w.status === 'paused' ? 'resume' : 'pause';
    void operate(async () => {
      try {
        await request(`${watchPath}/${action}`, IgnoredAnswer, {
          method: 'POST',
          body: { watch_id: w.watch_id },
        });
      } catch (err) {
        throw labelled('Could not change the watch', err);
      }
    });
  }

  function stop(w: WatchRecord) {
    void operate(async () => {
      try {
        await request(`${watchPath}?watch_id=${encodeURIComponent(w.watch_id)}`, IgnoredAnswer, {
          method: 'DELETE',
        });
      } catch (err) {
        throw labelled('Could not stop the watch', err);
      }
    });
  }

  async function submitAdd(e: FormEvent) {
    e.preventDefault();
    const t = target.trim();
    if (!t || isBusy()) return;
    await watchOne(t);
    setTarget('');
  }

  return (
    <section className="card connectors-watches" aria-labelledby={`watches-${id}`}>
      <h2 id={`watches-${id}`}>
        Services <span className="connectors-count">{own.length} watched</span>
      </h2>

      {own.length > 0 ? (
        <WatchTable watches={own} busy={busy} onRetime={retime} onToggle={toggle} onStop={stop} />
      ) : null}

      {connected ? (
        <>
          {unwatched.length > 0 ? (
            <div className="connectors-found">
              <div className="connectors-found-head">
                <h3>Found in your account</h3>
                {unwatched.length > 1 ? (
                  <button type="button" className="linkbtn" disabled={busy} onClick={watchAll}>
                    Watch all {unwatched.length}
                  </button>
                ) : null}
              </div>
              <ul>
                {unwatched.slice(0, RESOURCE_LIST_CAP).map((r) => (
                  <li key={r.id}>
                    <b>{r.name}</b>
                    {r.id !== r.name ? <span className="mono">{r.id}</span> : null}
                    <span className="connectors-state">{r.state}</span>
                    <button
                      type="button"
                      className="btn plain sm"
                      disabled={busy}
                      onClick={() => void watchOne(r.id)}
                    >
                      <Plus size={14} aria-hidden="true" /> Watch
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
          {resources.error !== undefined && resources.data === undefined && !resources.loading ? (
            <p className="connectors-note">
              Could not list services automatically ({resources.error}). Enter one below.
            </p>
          ) : null}
          <form className="connectors-add" onSubmit={submitAdd} noValidate>
            <div className="connectors-add-target">
              <label htmlFor={`add-${id}`}>Add a service</label>
              <input
                id={`add-${id}`}
                value={target}
                placeholder={guide?.example}
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => setTarget(e.target.value)}
              />
              {guide ? <small>{guide.target}</small> : null}
            </div>
            <div className="connectors-add-every">
              <label htmlFor={`every-${id}`}>Every (s)</label>
              <input
                id={`every-${id}`}
                type="number"
                min={5}
                value={every}
                onChange={(e) => setEvery(e.target.value)}
              />
            </div>
            <button type="submit" className="btn primary" disabled={busy || target.trim() === ''}>
              Add
            </button>
          </form>
        </>
      ) : (
        <p className="connectors-note">
          Connect {connector.name} above, then add the services Tovra should watch.
        </p>
      )}
    </section>
  );
}

interface WatchTableProps {
  watches: WatchRecord[];
  busy: boolean;
  onRetime(w: WatchRecord, text: string): Promise<void>;
  onToggle(w: WatchRecord): void;
  onStop(w: WatchRecord): void;
}

function blurOnEnter(e: KeyboardEvent<HTMLInputElement>) {
  if (e.key === 'Enter') {
    e.preventDefault();
    e.currentTarget.blur();
  }
}

function WatchTable({ watches, busy, onRetime, onToggle, onStop }: WatchTableProps) {
  return (
    <table className="table connectors-table">
      <thead>
        <tr>
          <th>Service</th>
          <th>Every (s)</th>
          <th>Status</th>
          <th>Last poll</th>
          <th>
            <span className="connectors-sr">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {watches.map((w) => {
          const paused = w.status === 'paused';
          return (
            <tr key={w.watch_id}>
              <td>
                <b className="mono wrap-any">
                  <bdi>{w.target}</bdi>
                </b>
              </td>
              <td>
                <IntervalBox watch={w} onRetime={onRetime} />
              </td>
              <td>
                <ToneChip tone={watchTone(w.status)}>{w.status}</ToneChip>
                {w.last_error ? <div className="connectors-error wrap-any">{w.last_error}</div> : null}
              </td>
              <td>{relativeTime(w.last_poll)}</td>
              <td className="connectors-row-actions">
                <button
                  type="button"
                  className="btn ghost sm"
                  disabled={busy}
                  aria-label={`${paused ? 'Resume' : 'Pause'} ${w.target}`}
                  onClick={() => onToggle(w)}
                >
                  {paused ? (
                    <Play size={15} aria-hidden="true" />
                  ) : (
                    <Pause size={15} aria-hidden="true" />
                  )}
                </button>
                <button
                  type="button"
                  className="btn ghost sm"
                  disabled={busy}
                  aria-label={`Stop watching ${w.target}`}
                  onClick={() => onStop(w)}
                >
                  <Trash2 size={15} aria-hidden="true" />
                </button>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

/**
 * A row's interval. It shows the list's interval until the user types; what they typed stays
 * (a rejected number included) until it is sent or matches again. So an interval changed
 * elsewhere shows here at the next poll, and tabbing through the box sends nothing back.
 */
function IntervalBox({
  watch: w,
  onRetime,
}: {
  watch: WatchRecord;
  onRetime(w: WatchRecord, text: string): Promise<void>;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = async (text: string) => {
    if (draft === null) return;
    if (changedInterval(text, w.interval) === null) {
      // Unchanged: follow the list again. Below the minimum: keep showing what was typed.
      if (Number(text) === w.interval) setDraft(null);
      return;
    }
    await onRetime(w, text);
    setDraft(null);
  };
  return (
    <input
      className="connectors-interval"
      type="number"
      min={5}
      value={draft ?? String(w.interval)}
      aria-label={`Interval for ${w.target}`}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={(e) => void commit(e.currentTarget.value)}
      onKeyDown={blurOnEnter}
    />
  );
}
