import { X } from 'lucide-react';
import { useId, useState, type KeyboardEvent } from 'react';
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

  function commit() {
    const next = commitPending(values, pending);
    setPending('');
    if (next !== values) onChange([...next]);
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
          onBlur={commit}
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
