import { useId } from 'react';
import { inShell } from '../../core/shell';
import { useApp } from '../../frame/AppContext';
import { CONSENT_TEXT } from '../../startup/crash';
import { useCrashReportChoice } from '../../startup/useCrashReportChoice';
import { coreAddress } from './logic';

export function AboutPanel() {
  const { version, project, scope } = useApp();
  return (
    <section className="panel settings-panel">
      <h2>About</h2>
      <dl className="settings-facts">
        <dt>Tovra core</dt>
        <dd>{version || '…'}</dd>
        <dt>Project</dt>
        <dd>
          <bdi>{project?.id}</bdi>
        </dd>
        <dt>Core address</dt>
        <dd>{coreAddress(scope?.core.url)}</dd>
        <dt>Credentials</dt>
        <dd>Stored on the core that watches this project, never sent anywhere else.</dd>
        <dt>Changes</dt>
        <dd>
          {
            'Every change to your infrastructure goes through one approval path and is recorded in the audit trail.'
          }
        </dd>
        {inShell() ? <CrashReportRow /> : null}
      </dl>
    </section>
  );
}

/**
 * Its own copy of the crash-report choice, read once when drawn; the consent card keeps another.
 * No row until the state has come, and none when the shell could not give one.
 */
function CrashReportRow() {
  const { state, failure, busy, choose } = useCrashReportChoice();
  const boxId = useId();

  if (!state) return null;

  return (
    <>
      <dt>Crash reports</dt>
      <dd>
        {state.available ? (
          <>
            <div className="crash-choice">
              <input
                id={boxId}
                type="checkbox"
                checked={state.enabled === true}
                disabled={busy}
                onChange={(e) => choose(e.target.checked)}
              />
              <label htmlFor={boxId}>
                {'Send crash reports to Halvik. '}
                {CONSENT_TEXT}
              </label>
            </div>
            {failure ? (
              <div className="alert" role="alert">
                {failure}
              </div>
            ) : null}
          </>
        ) : (
          'Off: this build has none, or DO_NOT_TRACK is set on this computer.'
        )}
      </dd>
    </>
  );
}
