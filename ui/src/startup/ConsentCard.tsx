import { useEffect, useState } from 'react';
import { errorText } from '../core/errors';
import { callShell, inShell } from '../core/shell';
import { chooseCrashReporting, CONSENT_TEXT, TelemetryState } from './crash';

/** Asks once, inside the shell, whether crash reports may be sent. Not modal. */
export function ConsentCard() {
  const [state, setState] = useState<TelemetryState | null>(null);
  const [failure, setFailure] = useState<string>();
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    callShell('telemetry', TelemetryState).then(
      (s) => {
        if (live) setState(s);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  if (!state || !state.available || state.enabled !== null) return null;

  const choose = (send: boolean) => {
    setBusy(true);
    chooseCrashReporting(send).then(
      (s) => {
        setState(s);
        setFailure(undefined);
        setBusy(false);
      },
      (err: unknown) => {
        setFailure(errorText(err));
        setBusy(false);
      },
    );
  };

  return (
    <section className="card consent" aria-labelledby="consent-title">
      <h2 id="consent-title">Send crash reports to Halvik?</h2>
      <p>{CONSENT_TEXT} You can change this any time in Settings, About.</p>
      {failure ? (
        <div className="alert" role="alert">
          {failure}
        </div>
      ) : null}
      <div className="consent-actions">
        <button
          type="button"
          className="btn sm primary"
          disabled={busy}
          onClick={() => choose(true)}
        >
          Send crash reports
        </button>
        <button
          type="button"
          className="btn sm plain"
          disabled={busy}
          onClick={() => choose(false)}
        >
          Don't send
        </button>
      </div>
    </section>
  );
}
