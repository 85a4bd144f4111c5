import { errorText } from '../../core/errors';
import { usePoll } from '../../core/poll';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { ToneChip } from '../../frame/ToneChip';
import { toolLabels } from '../ask/tools';
import { readableTool, savedConversationsLine } from './logic';
import { SessionCount } from './schema';
import { useBusy } from '../../frame/useBusy';

const READABLE = toolLabels().map(readableTool);

export function AskPanel() {
  const { project, toast } = useApp();
  const request = useScopedRequest();
  const sessions = usePoll('/api/chat/sessions', SessionCount, 0);
  const [busy, run] = useBusy();
  // Counted from the last answer; 0 until one has come.
  const n = sessions.data?.sessions.length ?? 0;

  const deleteAll = () => {
    if (!window.confirm(`Delete all ${n} conversations for ${project?.name ?? ''}?`)) return;
    void run(async () => {
      try {
        await request('/api/chat/sessions', IgnoredAnswer, { method: 'DELETE' });
      } catch (err) {
        toast(errorText(err), 'error');
        return;
      }
      toast('Conversations deleted', 'ok');
      await sessions.reload();
    });
  };

  return (
    <section className="panel settings-panel">
      <h2>Ask Tovra</h2>
      <p className="why">
        {
          "Ask Tovra answers by reading this project's data through a fixed set of read-only tools. It cannot change anything; a proposed fix always goes through the incident's exact-plan approval."
        }
      </p>
      <h3 className="settings-subhead">It can read</h3>
      <ul className="tool-chips">
        {READABLE.map((label) => (
          <li key={label}>
            <ToneChip tone="green">{label}</ToneChip>
          </li>
        ))}
      </ul>
      <h3 className="settings-subhead">History</h3>
      <p>{savedConversationsLine(n)}</p>
      <div className="settings-actions">
        <button
          type="button"
          className="btn sm plain"
          disabled={busy || n === 0}
          onClick={deleteAll}
        >
          Delete conversations
        </button>
      </div>
    </section>
  );
}
