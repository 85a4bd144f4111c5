import { useEffect, useRef } from 'react';
import { cutText } from '../core/text';
import { useApp } from './AppContext';
import './Toasts.css';

/** Toasts on screen at once: the newest; older ones still leave on their own timers. */
export const TOASTS_SHOWN = 3;
/** Past this many characters a toast may not fit its clamped lines: it gets a hover text. */
export const TOAST_LONG = 160;
/** What is ever put in the page of one toast; the clamp shows far less. */
const DRAWN_MAX = 600;
const TITLE_MAX = 4000;

/**
 * Bottom-right stack, newest at the bottom; each toast leaves by itself after 5 seconds. A core's
 * message can be any size: each toast is clamped to a few lines, with the text on hover and whole
 * in the console, and only the newest few are on screen.
 */
export function ToastStack() {
  const { toasts } = useApp();
  const logged = useRef(new Set<number>());

  useEffect(() => {
    const now = new Set<number>();
    for (const t of toasts) {
      now.add(t.id);
      if (t.text.length > TOAST_LONG && !logged.current.has(t.id)) console.info(t.text);
    }
    logged.current = now;
  }, [toasts]);

  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.slice(-TOASTS_SHOWN).map((t) => {
        const long = t.text.length > TOAST_LONG;
        return (
          <div
            key={t.id}
            className={`toast toast-${t.tone}`}
            title={long ? cutText(t.text, TITLE_MAX) : undefined}
          >
            <div className="toast-text">{cutText(t.text, DRAWN_MAX)}</div>
          </div>
        );
      })}
    </div>
  );
}
