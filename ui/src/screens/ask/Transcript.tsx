import { Check, ChevronDown, LoaderCircle, TriangleAlert } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { AnswerText } from './AnswerText';
import type { Starter } from './focus';
import { citationRoute, toolLabel, usedReads } from './tools';
import type { Conversation, Message } from './schema';

export interface TranscriptProps {
  conversation: Conversation | undefined;
  busy: boolean;
  /** The running answer's trail, when the answer belongs to the conversation shown. */
  trail: readonly string[] | undefined;
  starters: readonly Starter[];
  onStarter(starter: Starter): void;
  onFollowUp(text: string): void;
}

export function Transcript({
  conversation,
  busy,
  trail,
  starters,
  onStarter,
  onFollowUp,
}: TranscriptProps) {
  const messages = conversation?.messages ?? [];
  const end = useRef<HTMLDivElement>(null);
  const steps = trail?.length ?? -1;

  // Keep the newest content in view as messages and trail lines arrive.
  useEffect(() => {
    if (messages.length === 0 && steps < 0) return;
    const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    end.current?.scrollIntoView?.({ behavior: still ? 'auto' : 'smooth', block: 'end' });
  }, [messages.length, steps]);

  let lastAssistant = -1;
  messages.forEach((m, i) => {
    if (m.role !== 'user') lastAssistant = i;
  });

  return (
    <div className="ask-transcript">
      {messages.length === 0 ? (
        <div className="ask-starters">
          <h2>What do you want to know?</h2>
          <p>Ask about status, an incident, a metric, or how the code fits together.</p>
          <div className="ask-starter-grid">
            {starters.map((s) => (
              <button
                key={s.text}
                type="button"
                className="ask-starter"
                disabled={busy}
                onClick={() => onStarter(s)}
              >
                {s.text}
              </button>
            ))}
          </div>
        </div>
      ) : (
        messages.map((m, i) =>
          m.role === 'user' ? (
            <UserMessage key={m.id} message={m} />
          ) : (
            <AssistantMessage
              key={m.id}
              message={m}
              followUps={!busy && i === lastAssistant}
              onFollowUp={onFollowUp}
            />
          ),
        )
      )}
      {busy && trail ? <Trail trail={trail} /> : null}
      <div ref={end} />
    </div>
  );
}

const UserMessage = memo(function UserMessage({ message }: { message: Message }) {
  return (
    <div className="ask-msg user">
      <div className="ask-bubble wrap-any">{message.text}</div>
    </div>
  );
});

const AssistantMessage = memo(function AssistantMessage({
  message,
  followUps,
  onFollowUp,
}: {
  message: Message;
  followUps: boolean;
  onFollowUp(text: string): void;
}) {
  const meta = message.meta;
  const failed = meta?.error === true;
  const citations = meta?.citations ?? [];
  return (
    <div className="ask-msg assistant">
      <div className={`ask-answer-box wrap-any${failed ? ' failed' : ''}`}>
        <div className="ask-who">Tovra</div>
        <AnswerText text={message.text} citations={citations} />
        {meta && !failed && meta.grounded === false ? (
          <p className="ask-ungrounded">
            <TriangleAlert size={14} aria-hidden /> Not backed by a live read, so treat this as
            general guidance.
          </p>
        ) : null}
        {citations.length > 0 ? (
          <div className="ask-citations">
            {citations.map((c, i) => (
              <a
                key={`${c.ref}-${i}`}
                className="ask-chip-cite"
                href={`#/${citationRoute(c.tool, c.args)}`}
                title={c.claim}
              >
                <b>{c.ref}</b> <bdi>{c.claim}</bdi>
              </a>
            ))}
          </div>
        ) : null}
        {meta && meta.tools_used.length > 0 ? <UsedReads tools={meta.tools_used} /> : null}
        {followUps && meta && meta.follow_ups.length > 0 ? (
          <div className="ask-followups">
            {meta.follow_ups.map((f) => (
              <button key={f} type="button" className="ask-followup wrap-any" onClick={() => onFollowUp(f)}>
                {f}
              </button>
            ))}
          </div>
        ) : null}
      </div>
    </div>
  );
});

function UsedReads({ tools }: { tools: readonly string[] }) {
  const [open, setOpen] = useState(false);
  const used = usedReads(tools);
  return (
    <div className="ask-used">
      <button
        type="button"
        className="linkbtn ask-used-toggle"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {used.text}
        <ChevronDown size={14} aria-hidden className={open ? 'turned' : undefined} />
      </button>
      {open ? (
        <ul className="ask-used-list">
          {used.tools.map((t) => (
            <li key={t}>{toolLabel(t)}</li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

function Trail({ trail }: { trail: readonly string[] }) {
  return (
    <div className="ask-msg assistant">
      <div className="ask-answer-box pending wrap-any" role="status" aria-live="polite">
        <div className="ask-who">Tovra</div>
        <ul className="ask-trail">
          {trail.map((t, i) => (
            <li key={i}>
              <Check size={14} aria-hidden className="ask-trail-done" /> {toolLabel(t)}
            </li>
          ))}
          <li>
            <LoaderCircle size={14} aria-hidden className="ask-spin" />{' '}
            {trail.length > 0 ? 'Writing the answer…' : 'Thinking…'}
          </li>
        </ul>
      </div>
    </div>
  );
}
