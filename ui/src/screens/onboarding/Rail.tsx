import { Check } from 'lucide-react';
import { BrandMark } from '../../assets/BrandMark';
import {
  canCancel,
  canReturn,
  isDone,
  progressValue,
  railTitle,
  STEPS,
  type WizardProgress,
} from './steps';

export interface RailProps {
  progress: WizardProgress;
  projectCount: number;
  projectExists: boolean;
  onReturn(index: number): void;
  onCancel(): void;
  cancelling: boolean;
}

/** Where the user is in the set-up: steps 1 to 6 with their notes, progress and "Cancel setup". */
export function Rail({
  progress,
  projectCount,
  projectExists,
  onReturn,
  onCancel,
  cancelling,
}: RailProps) {
  const current = progress.step;
  return (
    <aside className="wz-rail">
      <div className="wz-brand">
        <BrandMark size={26} />
        <b>Tovra</b>
      </div>
      <h2 className="wz-rail-title">{railTitle(projectCount)}</h2>
      <ol className="wz-steps" aria-label="Setup progress">
        {STEPS.map((s, i) => {
          if (i === 0) return null;
          const done = isDone(progress, i) && i !== current;
          // A step gone back to keeps its note; the current one shows its number, not a check.
          const note = progress.notes.get(i);
          const body = (
            <>
              <span className="wz-num" aria-hidden="true">
                {done ? <Check size={13} /> : i}
              </span>
              <span className="wz-step-text">
                <b>{s.title}</b>
                <small>
                  <bdi>{note ?? s.hint}</bdi>
                </small>
              </span>
            </>
          );
          const cls = `wz-step${i === current ? ' current' : ''}${done ? ' done' : ''}`;
          return (
            <li key={i} className={cls} aria-current={i === current ? 'step' : undefined}>
              {done && canReturn(i, current, projectExists) ? (
                <button type="button" className="wz-step-btn" onClick={() => onReturn(i)}>
                  {body}
                </button>
              ) : (
                <div className="wz-step-btn">{body}</div>
              )}
            </li>
          );
        })}
      </ol>
      <progress
        className="wz-progress"
        max={6}
        value={progressValue(current)}
        aria-label="Setup progress"
      />
      {canCancel(projectCount, current) ? (
        <button
          type="button"
          className="btn ghost wz-cancel"
          onClick={onCancel}
          disabled={cancelling}
        >
          Cancel setup
        </button>
      ) : null}
    </aside>
  );
}
