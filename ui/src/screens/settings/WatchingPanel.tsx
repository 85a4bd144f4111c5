import { useId, useState } from 'react';
import { useApp } from '../../frame/AppContext';
import { LoadingGate } from '../../frame/LoadingGate';
import { navigate } from '../../frame/routes';
import { watchedFrom } from '../../frame/Sidebar';
import { MIN_POLL_INTERVAL, pollIntervalToSave } from './logic';
import type { CoreSettings } from './schema';
import type { SectionProps } from './sectionTypes';
import { useBusy } from '../../frame/useBusy';

export function WatchingSection({ settings }: SectionProps) {
  return (
    <LoadingGate source={settings.source}>
      {(record) => <WatchingPanel record={record} save={settings.save} />}
    </LoadingGate>
  );
}

function WatchingPanel({
  record,
  save,
}: {
  record: CoreSettings;
  save: SectionProps['settings']['save'];
}) {
  const { project } = useApp();
  // Starts from the saved value once; the user's entry stands after that, saved or not.
  const [entry, setEntry] = useState(() => String(record.poll_interval));
  const [busy, run] = useBusy();
  const fieldId = useId();
  const noteId = useId();
  const toSave = pollIntervalToSave(entry, record.poll_interval);

  return (
    <section className="panel settings-panel">
      <h2>Watching</h2>
      <p className="why">
        {'Where this project is watched from: '}
        <b>{watchedFrom(project) || 'this computer'}</b>
        {'. Each service can have its own interval on its connector page.'}
      </p>
      <div className="settings-field">
        <label htmlFor={fieldId}>Default poll interval (seconds)</label>
        <input
          id={fieldId}
          className="settings-input settings-number"
          type="number"
          min={MIN_POLL_INTERVAL}
          step="any"
          value={entry}
          aria-describedby={noteId}
          onChange={(e) => setEntry(e.target.value)}
        />
        <p id={noteId} className="settings-note">
          {
            'Used when a service is added without an interval. Minimum 5 seconds; faster polling uses more API quota at your providers.'
          }
        </p>
      </div>
      <div className="settings-actions">
        <button
          type="button"
          className="btn sm primary"
          disabled={busy || toSave === undefined}
          onClick={() => {
            if (toSave !== undefined) void run(() => save({ poll_interval: toSave }));
          }}
        >
          Save
        </button>
        <button type="button" className="btn sm plain" onClick={() => navigate('watchers')}>
          Manage watchers
        </button>
      </div>
    </section>
  );
}
