import { Pause, Play, Square } from 'lucide-react';
import { IntervalBox } from '../connectors/IntervalBox';
import { watchTone, type WatchRecord } from '../connectors/logic';
import { relativeTime } from '../../frame/format';
import { ToneChip } from '../../frame/ToneChip';

export interface WatchTableProps {
  watches: readonly WatchRecord[];
  busy: boolean;
  onRetime(w: WatchRecord, text: string): void;
  onToggle(w: WatchRecord): void;
  onStop(w: WatchRecord): void;
}

/** Every watch of the project, on whichever core watches it. */
export function WatchTable({ watches, busy, onRetime, onToggle, onStop }: WatchTableProps) {
  return (
    <table className="table w-table">
      <thead>
        <tr>
          <th>Signal</th>
          <th>Every (s)</th>
          <th>Status</th>
          <th>Last poll</th>
          <th>
            <span className="w-sr">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {watches.map((w) => (
          <tr key={w.watch_id}>
            <td className="w-signal">
              <a href={`#/connectors/${encodeURIComponent(w.connector)}`}>
                <b>{w.connector}</b>
              </a>
              <div className="mono w-text">{w.target}</div>
            </td>
            <td>
              <IntervalBox watch={w} onApply={onRetime} className="w-interval" />
            </td>
            <td>
              <ToneChip tone={watchTone(w.status)}>{w.status}</ToneChip>
              {w.last_error ? <div className="w-bad w-text">{w.last_error}</div> : null}
            </td>
            <td>{relativeTime(w.last_poll)}</td>
            <td className="w-row-actions">
              <button
                type="button"
                className="btn ghost sm"
                disabled={busy}
                aria-label="Pause or resume"
                onClick={() => onToggle(w)}
              >
                {w.status === 'paused' ? (
                  <Play size={15} aria-hidden="true" />
                ) : (
                  <Pause size={15} aria-hidden="true" />
                )}
              </button>
              <button
                type="button"
                className="btn ghost sm"
                disabled={busy}
                aria-label="Stop"
                onClick={() => onStop(w)}
              >
                <Square size={15} aria-hidden="true" />
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
