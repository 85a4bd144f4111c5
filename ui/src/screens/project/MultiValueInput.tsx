import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { commitPending, isCommitKey, removeValue } from './multiValue';
import './Project.css';

export interface MultiValueInputProps {
  label: string;
  /** The values, owned by the caller. */
  values: readonly string[];
  onChange(values: string[]): void;
  /** Shown in the empty box while there are no values. */
  hint?: string;
  /** Small print under the box. */
  help?: string;
  disabled?: boolean;
  autoFocus?: boolean;
}

/*
 * Whether a pointer is pressed anywhere in the page. A box that loses focus to a press (a
 * mouse down on "Create project") must not grow its chips before the press is released: the
 * button would move away from under the pointer and the click would land elsewhere.
 */
let pressed = false;
let tracking = false;
function trackPresses() {
  if (tracking) return;
  tracking = true;
  window.addEventListener('pointerdown', () => (pressed = true), true);
  window.addEventListener('pointerup', () => (pressed = false), true);
  window.addEventListener('pointercancel', () => (pressed = false), true);
}

/**
 * A list of short texts as chips followed by a text box. What is typed becomes chips when the
 * box loses focus or on Enter or ",", split at spaces and commas, repeats dropped.
 */
export function MultiValueInput({
  label,
  values,
  onChange,
  hint,
  help,
  disabled,
  autoFocus,
}: MultiValueInputProps) {
  const [pending, setPending] = useState('');
  const id = useId();
  const helpId = help ? `${id}-help` : undefined;
  // The latest of each, for a commit that runs after a press, outside this render.
  const latest = useRef({ values, onChange, pending });
  latest.current = { values, onChange, pending };
  useEffect(trackPresses, []);

  function commit() {
    const now = latest.current;
    const next = commitPending(now.values, now.pending);
    latest.current = { ...now, pending: '' };
    setPending('');
    if (next !== now.values) now.onChange([...next]);
  }

  /*
   * Losing focus to a press commits when the press ends as a click, just before the click's
   * own handlers run: the button pressed has not moved, and sees the committed list. A press
   * that ends without a click commits right after its release.
   */
  function onBlur() {
    if (!pressed) {
      commit();
      return;
    }
    let done = false;
    const run = () => {
      if (done) return;
      done = true;
      window.removeEventListener('click', onClick, true);
      flushSync(commit);
    };
    const onClick = () => run();
    window.addEventListener('click', onClick, true);
    window.addEventListener('pointerup', () => setTimeout(run, 0), { capture: true, once: true });
  }

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    if (!isCommitKey(e.key)) return;
    e.preventDefault();
    commit();
  }

  return (
    <div className="mv">
      <label className="mv-label" htmlFor={id}>
        {label}
      </label>
      <div className={disabled ? 'mv-box disabled' : 'mv-box'}>
        {values.map((v) => (
          <span key={v} className="chip mv-chip">
            <bdi>{v}</bdi>
            <button
              type="button"
              className="mv-remove"
              aria-label={`Remove ${v}`}
              disabled={disabled}
              onClick={() => onChange(removeValue(values, v))}
            >
              <X size={12} aria-hidden="true" />
            </button>
          </span>
        ))}
        <input
          id={id}
          className="mv-input"
          value={pending}
          placeholder={values.length === 0 ? hint : undefined}
          spellCheck={false}
          autoComplete="off"
          autoFocus={autoFocus}
          disabled={disabled}
          aria-describedby={helpId}
          onChange={(e) => setPending(e.target.value)}
          onKeyDown={onKeyDown}
          onBlur={onBlur}
        />
      </div>
      {help ? (
        <small id={helpId} className="mv-help">
          {help}
        </small>
      ) : null}
    </div>
  );
}
