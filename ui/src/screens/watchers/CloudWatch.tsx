import { Bell, Loader2 } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { errorText } from '../../core/errors';
import type { Project } from '../../core/types';
import { useBusy } from '../../frame/useBusy';
import { cloudWatch, setCloudWatch } from './api';
import { alertText, checkedSites, heartbeatAge } from './logic';
import { useLoad } from './useLoad';

export interface CloudWatchProps {
  project: Project;
  /** Without the card frame, for use under the placement picker. */
  compact?: boolean;
}

/** Outside watching by Tovra Cloud: told when the watcher goes quiet or a site stops answering. */
export function CloudWatch({ project, compact = false }: CloudWatchProps) {
  const state = useLoad(project.id, () => cloudWatch(project.id));
  const [busy, run] = useBusy();
  const [failure, setFailure] = useState<string>();
  const [webhook, setWebhook] = useState('');

  function change(enabled: boolean, withWebhook: boolean) {
    return run(async () => {
      setFailure(undefined);
      const hook = webhook.trim();
      try {
        await setCloudWatch(
          project.id,
          hook && withWebhook ? { enabled, webhook: hook } : { enabled },
        );
        // The address is a secret of the channel; once saved it is not kept in the form.
        if (hook && withWebhook) setWebhook('');
        await state.reload();
      } catch (err) {
        setFailure(errorText(err));
      }
    });
  }

  function saveWebhook(e: FormEvent) {
    e.preventDefault();
    if (webhook.trim() !== '') void change(true, true);
  }

  const data = state.data;
  if (!data) {
    if (state.error === undefined) return null;
    return <small className="cw-note w-text">{state.error}</small>;
  }
  const frame = compact ? 'cw cw-compact' : 'cw card';
  return (
    <section className={frame} aria-labelledby={`cw-${compact ? 'c' : 'f'}`}>
      <h2 id={`cw-${compact ? 'c' : 'f'}`}>
        <Bell size={16} aria-hidden="true" /> Watch from Tovra Cloud
      </h2>
      {data.available ? (
        <>
          <p className="w-text">
            {`If ${project.name}'s watcher goes quiet for 3 minutes, or one of its sites stops answering, Tovra Cloud raises an alert from outside the client's network. No client credentials leave this computer.`}
          </p>
          <label className="cw-check w-text">
            <input
              type="checkbox"
              checked={data.enabled}
              disabled={busy}
              onChange={(e) => void change(e.target.checked, true)}
            />
            Watch {project.name} from Tovra Cloud
            {busy ? <Loader2 size={14} className="spin" aria-label="Saving" /> : null}
          </label>
          {data.enabled ? (
            <>
              <p className="cw-status w-text">
                {`Checking ${checkedSites(data.urls)} · last heartbeat ${heartbeatAge(data.last_heartbeat, Date.now() / 1000)}`}
              </p>
              {data.alerts.map((a) => (
                <div key={a.id} className="banner bad w-text" role="alert">
                  {alertText(a)}
                </div>
              ))}
              <form className="cw-webhook" onSubmit={saveWebhook} noValidate>
                <label htmlFor={`cw-hook-${compact ? 'c' : 'f'}`}>
                  Send alerts to Slack (optional webhook URL)
                </label>
                <div className="cw-webhook-row">
                  <input
                    id={`cw-hook-${compact ? 'c' : 'f'}`}
                    value={webhook}
                    placeholder="https://hooks.slack.com/services/…"
                    spellCheck={false}
                    autoComplete="off"
                    onChange={(e) => setWebhook(e.target.value)}
                  />
                  <button
                    type="submit"
                    className="btn plain sm"
                    disabled={busy || webhook.trim() === ''}
                  >
                    Save
                  </button>
                </div>
              </form>
            </>
          ) : null}
        </>
      ) : (
        <small className="cw-note">
          Watching from outside needs Tovra's hosted models, which are set up under{' '}
          <a href="#/settings/inference">Settings, Inference</a>.
        </small>
      )}
      {failure ? (
        <p className="cw-failure w-text" role="alert">
          {failure}
        </p>
      ) : null}
    </section>
  );
}
