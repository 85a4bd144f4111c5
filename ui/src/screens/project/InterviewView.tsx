import { Check, LoaderCircle } from 'lucide-react';
import { useId } from 'react';
import { ANSWER_MAX, entitiesLine, type InterviewEngine } from './interview';
import './Project.css';

/** Shows an interview engine: its progress, the question being asked, or why there is none. */
export function InterviewView({ engine }: { engine: InterviewEngine }) {
  const { phase, reason, error } = engine.state;
  const textId = useId();
  const questionId = useId();

  if (phase === 'idle') return null;

  if (phase === 'waiting' || phase === 'writing') {
    return (
      <p className="iv-status" role="status">
        <LoaderCircle size={16} className="spin" aria-hidden="true" />
        {phase === 'waiting'
          ? 'Waiting for the code scan to finish…'
          : 'Writing questions about your system…'}
      </p>
    );
  }

  if (phase === 'abstained') {
    return (
      <div className="iv-abstained">
        <p className="iv-reason">
          <bdi>{reason || error || 'Tovra could not write questions for this system yet.'}</bdi>
        </p>
        <button type="button" className="btn sm plain" onClick={() => void engine.generate()}>
          Try again
        </button>
      </div>
    );
  }

  const question = engine.question;
  const saving = phase === 'saving';
  const { questions, index } = engine.state;
  const answer = engine.answer;
  return (
    <div className="iv">
      {question ? (
        <div className="iv-question" role="group" aria-labelledby={questionId}>
          <small className="iv-count">
            Question {index + 1} of {questions.length}
          </small>
          <p id={questionId} className="iv-text">
            <bdi>{question.text}</bdi>
          </p>
          <p className="iv-why">
            <bdi>{question.why}</bdi>
          </p>
          {question.kind !== 'text' ? (
            <div
              className="iv-options"
              role={question.kind === 'single' ? 'radiogroup' : 'group'}
              aria-label={question.text}
            >
              {question.options.map((o) => {
                const chosen = answer.options.includes(o.label);
                const names = entitiesLine(o.entities);
                return (
                  <button
                    key={o.label}
                    type="button"
                    className={chosen ? 'iv-option chosen' : 'iv-option'}
                    role={question.kind === 'single' ? 'radio' : 'checkbox'}
                    aria-checked={chosen}
                    disabled={saving}
                    onClick={() => engine.toggle(o.label)}
                  >
                    <span className="iv-tick" aria-hidden="true">
                      {chosen ? <Check size={13} /> : null}
                    </span>
                    <span className="iv-option-text">
                      <b>
                        <bdi>{o.label}</bdi>
                      </b>
                      {names ? (
                        <small className="mono">
                          <bdi>{names}</bdi>
                        </small>
                      ) : null}
                    </span>
                  </button>
                );
              })}
            </div>
          ) : null}
          <label className="iv-label" htmlFor={textId}>
            {question.kind === 'text' ? 'Your answer' : 'Anything to add? (optional)'}
          </label>
          <textarea
            id={textId}
            className="iv-answer"
            rows={2}
            maxLength={ANSWER_MAX}
            value={answer.text}
            disabled={saving}
            onChange={(e) => engine.setText(e.target.value)}
          />
        </div>
      ) : null}
      {error ? (
        <p className="iv-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
