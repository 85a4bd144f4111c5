import { useId, useState } from 'react';
import { LoadingGate } from '../../frame/LoadingGate';
import {
  ALERT_FIELDS,
  alertingPatch,
  alertPlaceholder,
  NO_ALERT_ENTRIES,
  type AlertEntries,
} from './logic';
import type { CoreSettings } from './schema';
import type { SectionProps } from './sectionTypes';
import { useBusy } from '../../frame/useBusy';

export function AlertingSection({ settings }: SectionProps) {
  return (
    <LoadingGate source={settings.source}>
      {(record) => <AlertingPanel record={record} save={settings.save} />}
    </LoadingGate>
  );
}

/**
 * Secrets go one way: typed, sent, and gone from the page once the save has finished, whatever
 * its outcome. The record carries only the core's display form of what is saved.
 */
function AlertingPanel({
  record,
  save,
}: {
  record: CoreSettings;
  save: SectionProps['settings']['save'];
}) {
  const [entries, setEntries] = useState<AlertEntries>(NO_ALERT_ENTRIES);
  const [busy, run] = useBusy();
  const baseId = useId();
  const patch = alertingPatch(entries);

  const send = () => {
    if (!patch) return;
    void run(async () => {
      try {
        await save(patch);
      } finally {
        setEntries(NO_ALERT_ENTRIES);
      }
    });
  };

  return (
    <section className="panel settings-panel">
      <h2>Alerting</h2>
      <p className="why">
        {
          'Where Tovra tells you about incidents that need a decision. Saved values are never shown again; leave a field empty to keep it.'
        }
      </p>
      {ALERT_FIELDS.map(({ key, label }) => (
        <div className="settings-field" key={key}>
          <label htmlFor={`${baseId}-${key}`}>{label}</label>
          <input
            id={`${baseId}-${key}`}
            className="settings-input"
            type="password"
            autoComplete="off"
            spellCheck={false}
            disabled={busy}
            placeholder={alertPlaceholder(record[key])}
            value={entries[key]}
            onChange={(e) => setEntries((now) => ({ ...now, [key]: e.target.value }))}
          />
        </div>
      ))}
      <div className="settings-actions">
        <button type="button" className="btn sm primary" disabled={busy || !patch} onClick={send}>
          Save
        </button>
      </div>
    </section>
  );
}
