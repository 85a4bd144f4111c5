import { Check, ChevronDown, LoaderCircle, TriangleAlert } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { AnswerText } from './AnswerText';
import { CITATIONS_STEP, TEXT_STEP, cutText } from './answerFormat';
import type { Starter } from './focus';
import { citationRoute, toolLabel, usedReads } from './tools';
import { earlierText, type TrailView } from './trail';
import type { Conversation, Message } from './schema';

export interface TranscriptProps {
  conversation: Conversation | undefined;
  busy: boolean;
  /** The running answer's trail, when the answer belongs to the conversation shown. */
  trail: TrailView | undefined;
  starters: readonly Starter[];
  onStarter(starter: Starter): void;
  onFollowUp(text: string): void;
  /** Height of what is pinned over the transcript's bottom (the composer), in pixels. */
  bottomInset?(): number;
}

// Room left between the newest content and the composer when it is scrolled into view.
const GAP_ABOVE_COMPOSER = 12;

export function Transcript({
  conversation,
  busy,
  trail,
  starters,
  onStarter,
  onFollowUp,
  bottomInset,
}: TranscriptProps) {
  const messages = conversation?.messages ?? [];
  const end = useRef<HTMLDivElement>(null);
  const steps = trail ? trail.earlier + trail.steps.length : -1;

  // Keep the newest content in view as messages and trail lines arrive: its bottom ends above
  // the pinned composer, not behind it.
  useEffect(() => {
    const el = end.current;
    if (!el || (messages.length === 0 && steps < 0)) return;
    el.style.scrollMarginBottom = `${(bottomInset?.() ?? 0) + GAP_ABOVE_COMPOSER}px`;
    const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    el.scrollIntoView?.({ behavior: still ? 'auto' : 'smooth', block: 'end' });
  }, [messages.length, steps, busy, bottomInset]);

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
      <div className="ask-bubble wrap-any" dir="auto">
        {message.text}
      </div>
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
  // A long answer is drawn a part at a time: the page stays responsive whatever a core sends.
  const [parts, setParts] = useState(1);
  const text = cutText(message.text, parts * TEXT_STEP);
  const textCut = text.length < message.text.length;
  const chipLimit = parts * CITATIONS_STEP;
  const chips = citations.length > chipLimit ? citations.slice(0, chipLimit) : citations;
  const chipsCut = chips.length < citations.length;
  const more = (
    <button type="button" className="linkbtn ask-more" onClick={() => setParts((n) => n + 1)}>
      Show the rest
    </button>
  );
  return (
    <div className="ask-msg assistant">
      <div className={`ask-answer-box wrap-any${failed ? ' failed' : ''}`}>
        <div className="ask-who">Tovra</div>
        <AnswerText text={text} citations={citations} />
        {textCut ? (
          <p className="ask-cut">
            Showing the first {text.length.toLocaleString('en-US')} of{' '}
            {message.text.length.toLocaleString('en-US')} characters. {more}
          </p>
        ) : null}
        {meta && !failed && meta.grounded === false ? (
          <p className="ask-ungrounded">
            <TriangleAlert size={14} aria-hidden /> Not backed by a live read, so treat this as
            general guidance.
          </p>
        ) : null}
        {chips.length > 0 ? (
          <div className="ask-citations">
            {chips.map((c, i) => (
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
        {chipsCut ? (
          <p className="ask-cut">
            Showing {chips.length.toLocaleString('en-US')} of{' '}
            {citations.length.toLocaleString('en-US')} citations. {textCut ? null : more}
          </p>
        ) : null}
        {meta && meta.tools_used.length > 0 ? <UsedReads tools={meta.tools_used} /> : null}
        {followUps && meta && meta.follow_ups.length > 0 ? (
          <div className="ask-followups">
            {meta.follow_ups.map((f) => (
              <button
                key={f}
                type="button"
                className="ask-followup wrap-any"
                dir="auto"
                onClick={() => onFollowUp(f)}
              >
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

function Trail({ trail }: { trail: TrailView }) {
  const { steps, earlier } = trail;
  return (
    <div className="ask-msg assistant">
      <div className="ask-answer-box pending wrap-any" role="status" aria-live="polite">
        <div className="ask-who">Tovra</div>
        <ul className="ask-trail">
          {earlier > 0 ? <li className="ask-trail-earlier">{earlierText(earlier)}</li> : null}
          {steps.map((t, i) => (
            // Keyed by the step's number in the whole stream, so kept lines are not redrawn.
            <li key={earlier + i}>
              <Check size={14} aria-hidden className="ask-trail-done" /> {toolLabel(t)}
            </li>
          ))}
          <li>
            <LoaderCircle size={14} aria-hidden className="spin" />{' '}
            {earlier + steps.length > 0 ? 'Writing the answer…' : 'Thinking…'}
          </li>
        </ul>
      </div>
    </div>
  );
}
