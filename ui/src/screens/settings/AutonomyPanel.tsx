import { useId, useState } from 'react';
import { LoadingGate } from '../../frame/LoadingGate';
import { modeDescription, modeLabel } from './logic';
import type { CoreSettings } from './schema';
import type { SectionProps } from './sectionTypes';
import { useBusy } from '../../frame/useBusy';

export function AutonomySection({ settings }: SectionProps) {
  return (
    <LoadingGate source={settings.source}>
      {(record) => <AutonomyPanel record={record} save={settings.save} />}
    </LoadingGate>
  );
}

/**
 * The core decides what each mode allows; this panel only lists the modes it offers and sends
 * the chosen id.
 */
function AutonomyPanel({
  record,
  save,
}: {
  record: CoreSettings;
  save: SectionProps['settings']['save'];
}) {
  const [marked, setMarked] = useState(() => record.permission_mode);
  const [busy, run] = useBusy();
  const group = useId();
  const changed = marked !== '' && marked !== record.permission_mode;

  return (
    <section className="panel settings-panel">
      <h2>Autonomy</h2>
      <p className="why">
        {
          'How much Tovra may do on its own. Whatever you choose, a fix that changes infrastructure runs only after you approve its exact plan, and the model can never approve for you.'
        }
      </p>
      <fieldset className="mode-group">
        <legend>Permission mode</legend>
        <div className="mode-cards">
          {record.available_permission_modes.map((mode) => (
            <label key={mode.id} className={mode.id === marked ? 'mode-card chosen' : 'mode-card'}>
              <input
                type="radio"
                name={group}
                value={mode.id}
                checked={mode.id === marked}
                onChange={() => setMarked(mode.id)}
              />
              <b>{modeLabel(mode)}</b>
              <span>{modeDescription(mode)}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <div className="settings-actions">
        <button
          type="button"
          className="btn sm primary"
          disabled={busy || !changed}
          onClick={() => void run(() => save({ permission_mode: marked }))}
        >
          Save
        </button>
      </div>
    </section>
  );
}
