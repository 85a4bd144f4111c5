import { ArrowLeft, LoaderCircle } from 'lucide-react';
import type { ReactNode } from 'react';

export interface PrimaryButton {
  label: string;
  onClick(): void;
  disabled?: boolean;
  busy?: boolean;
}

export interface StepFrameProps {
  index: number;
  title: ReactNode;
  sub?: ReactNode;
  /** Present when going back is allowed. */
  onBack?: () => void;
  /** Text (or a ghost button) beside the primary button. */
  hint?: ReactNode;
  primary: PrimaryButton;
  children?: ReactNode;
}

/** The card every step from 1 to 6 sits in, with its footer of Back, hint and primary button. */
export function StepFrame({ index, title, sub, onBack, hint, primary, children }: StepFrameProps) {
  const busy = primary.busy === true;
  return (
    <section className="wz-card" aria-labelledby="wz-step-title">
      <header className="wz-head">
        <small className="wz-count">Step {index} of 6</small>
        <h1 id="wz-step-title" className="wz-title">
          {title}
        </h1>
        {sub ? <p className="wz-sub">{sub}</p> : null}
      </header>
      <div className="wz-body">{children}</div>
      <footer className="wz-foot">
        {onBack ? (
          <button type="button" className="btn ghost" onClick={onBack} disabled={busy}>
            <ArrowLeft size={16} aria-hidden="true" /> Back
          </button>
        ) : null}
        <div className="wz-hint">{hint}</div>
        <button
          type="button"
          className="btn primary wz-primary"
          disabled={primary.disabled || busy}
          aria-busy={busy || undefined}
          onClick={primary.onClick}
        >
          {busy ? <LoaderCircle size={16} className="spin" aria-hidden="true" /> : null}
          {primary.label}
        </button>
      </footer>
    </section>
  );
}
