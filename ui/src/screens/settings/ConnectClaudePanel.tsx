import { Check, Copy, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { usePoll } from '../../core/poll';
import { AssistantConnection } from './schema';

const COPIED_MS = 1500;

type CopyMark = { block: string; ok: boolean };

/** The two ways an outside assistant connects to this computer's core, ready to copy. */
export function ConnectClaudePanel() {
  const mcp = usePoll('/api/settings/mcp', AssistantConnection, 0, 'local');
  const [mark, setMark] = useState<CopyMark>();
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  // Only the last pressed button shows its mark, for 1.5 s after its press.
  const copy = (block: string, text: string) => {
    const show = (ok: boolean) => {
      clearTimeout(timer.current);
      setMark({ block, ok });
      timer.current = setTimeout(() => setMark(undefined), COPIED_MS);
    };
    let writing: Promise<void>;
    try {
      writing = navigator.clipboard.writeText(text);
    } catch (err) {
      writing = Promise.reject(err);
    }
    writing.then(
      () => show(true),
      () => show(false),
    );
  };

  const answer = mcp.data;
  const blocks = answer
    ? [
        { id: 'code', title: 'Claude Code (run in a terminal)', text: answer.claude_code },
        {
          id: 'desktop',
          title: 'Claude Desktop (add to claude_desktop_config.json, then restart it)',
          text: JSON.stringify(answer.claude_desktop, null, 2),
        },
      ]
    : [];

  return (
    <section className="panel settings-panel">
      <h2>Connect Claude</h2>
      <p className="why">
        {
          'Let Claude Code or Claude Desktop read your incidents, evidence, topology, code map and scope. It is read-only: it cannot approve or run a fix. Keep Tovra open while you use it.'
        }
      </p>
      {mcp.error !== undefined && !mcp.loading ? (
        <div className="banner bad" role="alert">
          {mcp.error}
        </div>
      ) : null}
      {blocks.map((b) => (
        <div className="copy-block" key={b.id}>
          <div className="copy-head">
            <b>{b.title}</b>
            <button type="button" className="btn sm plain" onClick={() => copy(b.id, b.text)}>
              <CopyLabel mark={mark?.block === b.id ? mark : undefined} />
            </button>
          </div>
          <pre className="copy-text">{b.text}</pre>
        </div>
      ))}
    </section>
  );
}

function CopyLabel({ mark }: { mark: CopyMark | undefined }) {
  if (!mark) {
    return (
      <>
        <Copy size={14} aria-hidden="true" />
        Copy
      </>
    );
  }
  return mark.ok ? (
    <>
      <Check size={14} aria-hidden="true" />
      Copied
    </>
  ) : (
    <>
      <X size={14} aria-hidden="true" />
      Could not copy
    </>
  );
}
