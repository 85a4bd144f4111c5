import { FileText, Paperclip, SendHorizontal, Square, X } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type Ref } from 'react';
import { errorText } from '../../core/errors';
import {
  ATTACHMENT_ACCEPT,
  focusEntries,
  incidentOption,
  readAttachment,
  type Attachment,
  type Focus,
  type FocusKey,
  type IncidentLike,
} from './focus';

export interface ComposerProps {
  focus: Focus;
  onClearFocus(key: FocusKey): void;
  onFocusIncident(id: string): void;
  activeIncidents: readonly IncidentLike[];
  busy: boolean;
  /** Runs the question; resolves true when it was answered (or stopped), false when it failed. */
  onSend(text: string, attachment: Attachment | undefined): Promise<boolean>;
  onStop(): void;
  onError(message: string): void;
  /** The composer's box, which stays pinned at the bottom of the window. */
  ref?: Ref<HTMLDivElement>;
}

const MAX_HEIGHT = 140;

export function Composer({
  focus,
  onClearFocus,
  onFocusIncident,
  activeIncidents,
  busy,
  onSend,
  onStop,
  onError,
  ref,
}: ComposerProps) {
  const [text, setText] = useState('');
  const [attachment, setAttachment] = useState<Attachment>();
  const area = useRef<HTMLTextAreaElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const chips = focusEntries(focus);
  const showSelect = chips.length === 0 && activeIncidents.length > 0;

  // One line high at first, growing with the text up to the limit, then scrolling.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
  }, [text]);

  async function send() {
    if (text.trim() === '' || busy) return;
    const question = text;
    const sent = attachment;
    setText('');
    const ok = await onSend(question, sent);
    if (ok) setAttachment((a) => (a === sent ? undefined : a));
    else setText((now) => (now === '' ? question : now));
  }

  function onKey(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  }

  async function onFile(files: FileList | null) {
    const chosen = files?.[0];
    if (!chosen) return;
    try {
      setAttachment(await readAttachment(chosen));
    } catch (err) {
      onError(errorText(err));
    } finally {
      // The same file can be chosen again after it was removed.
      if (file.current) file.current.value = '';
    }
  }

  return (
    <div className="ask-composer" ref={ref}>
      {chips.length > 0 || attachment || showSelect ? (
        <div className="ask-focus-row">
          {chips.map(({ key, label, value }) => (
            <span key={key} className="chip chip-pink ask-focus-chip wrap-any">
              <bdi>
                {label}: {value}
              </bdi>
              <button
                type="button"
                className="ask-chip-x"
                aria-label={`Clear ${label} focus`}
                title={`Clear ${label} focus`}
                onClick={() => onClearFocus(key)}
              >
                <X size={12} aria-hidden />
              </button>
            </span>
          ))}
          {attachment ? (
            <span className="chip ask-focus-chip wrap-any">
              <FileText size={12} aria-hidden />
              <bdi>{attachment.filename}</bdi>
              <button
                type="button"
                className="ask-chip-x"
                aria-label="Remove file"
                title="Remove file"
                onClick={() => setAttachment(undefined)}
              >
                <X size={12} aria-hidden />
              </button>
            </span>
          ) : null}
          {showSelect ? (
            <select
              className="ask-incident-select"
              aria-label="Focus on an incident"
              value=""
              onChange={(e) => {
                if (e.target.value) onFocusIncident(e.target.value);
              }}
            >
              <option value="">Focus on an incident…</option>
              {activeIncidents.map((i) => (
                <option key={i.id} value={i.id}>
                  {incidentOption(i)}
                </option>
              ))}
            </select>
          ) : null}
        </div>
      ) : null}
      <div className="ask-entry">
        <button
          type="button"
          className="ask-icon ask-attach"
          aria-label="Attach a text file"
          title="Attach a text file"
          onClick={() => file.current?.click()}
        >
          <Paperclip size={17} aria-hidden />
        </button>
        <input
          ref={file}
          type="file"
          hidden
          accept={ATTACHMENT_ACCEPT}
          onChange={(e) => void onFile(e.target.files)}
        />
        <textarea
          ref={area}
          rows={1}
          dir="auto"
          value={text}
          aria-label="Message"
          placeholder="Ask about this project's infrastructure"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
        {busy ? (
          <button type="button" className="btn sm plain ask-stop" onClick={onStop}>
            <Square size={14} aria-hidden /> Stop
          </button>
        ) : (
          <button
            type="button"
            className="btn sm primary ask-send"
            aria-label="Send"
            title="Send"
            disabled={text.trim() === ''}
            onClick={() => void send()}
          >
            <SendHorizontal size={18} aria-hidden />
          </button>
        )}
      </div>
    </div>
  );
}
