import { useApp } from './AppContext';

/** Bottom-right stack, newest at the bottom; each toast leaves by itself after 5 seconds. */
export function ToastStack() {
  const { toasts } = useApp();
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.tone}`}>
          {t.text}
        </div>
      ))}
    </div>
  );
}
