import { useEffect, useState } from 'react';
import { errorText } from '../core/errors';
import { callShell, inShell } from '../core/shell';
import { chooseCrashReporting, TelemetryState } from './crash';

export interface CrashReportChoice {
  /** Null until the shell has answered, and for good when it could not. */
  state: TelemetryState | null;
  failure?: string;
  busy: boolean;
  choose(send: boolean): void;
}

/**
 * One place's own copy of the crash-report state, read once from the shell when mounted, and the
 * choice that changes it. Each place keeps its own, so the consent card and Settings never share.
 */
export function useCrashReportChoice(): CrashReportChoice {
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

  return { state, failure, busy, choose };
}
