import { CONSENT_TEXT } from './crash';
import { useCrashReportChoice } from './useCrashReportChoice';

/** Asks once, inside the shell, whether crash reports may be sent. Not modal. */
export function ConsentCard() {
  const { state, failure, busy, choose } = useCrashReportChoice();

  if (!state || !state.available || state.enabled !== null) return null;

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
