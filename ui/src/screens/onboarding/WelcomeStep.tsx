import { Check, LoaderCircle, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { BrandMark } from '../../assets/BrandMark';
import { machineApi } from './api';
import {
  canSetUp,
  coreUnreachable,
  runChecks,
  type CheckLine,
  type MachineApi,
} from './machineCheck';

export interface WelcomeStepProps {
  onNext(): void;
  /** The core's requests; tests hand in their own. */
  api?: MachineApi;
}

/** Step 0: checks that this machine can run Tovra before anything is set up. */
export function WelcomeStep({ onNext, api = machineApi }: WelcomeStepProps) {
  const [lines, setLines] = useState<CheckLine[]>([]);
  const [done, setDone] = useState(false);
  const run = useRef(0);

  const check = useCallback(() => {
    const mine = ++run.current;
    setLines([]);
    setDone(false);
    const alive = () => mine === run.current;
    void runChecks(api, (more) => setLines((l) => [...l, ...more]), alive).then(() => {
      if (alive()) setDone(true);
    });
  }, [api]);

  useEffect(() => {
    check();
    return () => {
      run.current++;
    };
  }, [check]);

  const failed = done && lines.some((l) => !l.ok);
  const unreachable = coreUnreachable(lines);

  return (
    <div className="wz-welcome">
      <div className="wz-welcome-inner">
        <div className="wz-logo">
          <BrandMark size={64} />
        </div>
        <p className="wz-lead">
          Tovra watches your clients' systems, proves what broke, and fixes it only when you say so.
        </p>
        <section className="wz-check" aria-labelledby="wz-check-title">
          <h1 id="wz-check-title">Checking this machine</h1>
          <ul className="wz-lines" aria-live="polite">
            {lines.map((l, i) => (
              <li key={i} className="wz-line">
                <span className={l.ok ? 'wz-light ok' : 'wz-light bad'} aria-hidden="true">
                  {l.ok ? <Check size={11} /> : <X size={11} />}
                </span>
                <span className="wz-line-text">
                  <b>{l.text}</b>
                  {l.fix ? <small>{l.fix}</small> : null}
                </span>
                <span className="wz-sr">{l.ok ? '(ok)' : '(failed)'}</span>
              </li>
            ))}
            {!done ? (
              <li className="wz-line pending" role="status">
                <LoaderCircle size={16} className="spin" aria-hidden="true" />
                <span className="wz-line-text">Checking…</span>
              </li>
            ) : null}
          </ul>
          {failed && !unreachable ? (
            <p className="wz-note">
              You can continue; features that need a missing key will say so when you use them.
            </p>
          ) : null}
          <div className="wz-check-actions">
            {failed ? (
              <button type="button" className="btn plain" onClick={check}>
                Check again
              </button>
            ) : null}
            <button
              type="button"
              className="btn primary"
              disabled={!canSetUp(done, lines)}
              onClick={onNext}
            >
              Set up a project
            </button>
          </div>
        </section>
      </div>
    </div>
  );
}
