/**
 * Asking a question: create the conversation when none is open, show the question at once,
 * stream the answer's progress, and always end by showing what the core stored. Written against
 * two small interfaces (the core, the screen) so every outcome can be driven by a test.
 */
import { errorText } from '../../core/errors';
import { conversationTitle, focusContext, type Attachment, type Focus } from './focus';
import type { Conversation, StreamEvent } from './schema';

export interface AskBody {
  message: string;
  sender: 'Operator';
  context: Focus;
  attachment?: Attachment;
}

/** The core side of a question. */
export interface AskCore {
  /** False when no project is selected: nothing may be sent. */
  readonly hasScope: boolean;
  create(title: string): Promise<Conversation>;
  stream(
    id: string,
    body: AskBody,
    onEvent: (event: StreamEvent) => void,
    signal: AbortSignal,
  ): Promise<void>;
  fetch(id: string): Promise<Conversation>;
}

/** The screen side: what is shown while the question runs. */
export interface AskView {
  shown(): Conversation | undefined;
  show(conversation: Conversation | undefined): void;
  /** The running answer's controller (Stop aborts it), or undefined once the screen is idle. */
  setBusy(controller: AbortController | undefined): void;
  clearTrail(): void;
  addTrail(tool: string): void;
  toast(message: string): void;
  reloadList(): void;
}

export interface Question {
  text: string;
  focus: Focus;
  attachment?: Attachment;
}

export const PENDING_ID = 'pending';

/** Runs one question; true when it was answered or stopped by the user, false when it failed. */
export async function sendQuestion(core: AskCore, view: AskView, q: Question): Promise<boolean> {
  if (!core.hasScope) return false;

  const previous = view.shown();
  const controller = new AbortController();
  view.setBusy(controller);
  view.clearTrail();

  let id = previous?.session_id;
  let done = false;
  let ok: boolean;
  let toasted = false;
  let errorEvents = 0;
  try {
    const base = previous ?? (await core.create(conversationTitle(q.text)));
    id = base.session_id;
    view.show({
      ...base,
      messages: [...base.messages, { id: PENDING_ID, role: 'user', text: q.text }],
    });
    const body: AskBody = { message: q.text, sender: 'Operator', context: focusContext(q.focus) };
    if (q.attachment) body.attachment = q.attachment;
    await core.stream(
      id,
      body,
      (event) => {
        if (event.type === 'tool') view.addTrail(event.name);
        else if (event.type === 'done') {
          done = true;
          view.show(event.session);
        } else if (event.type === 'error') {
          // The core says what went wrong; the answer may still go on. One toast per answer:
          // a core that repeats itself must not bury the window in them.
          if (errorEvents++ === 0) {
            view.toast(event.message);
            toasted = true;
          } else console.warn(`Ask: a further error from the answer stream: ${event.message}`);
        }
      },
      controller.signal,
    );
    ok = true;
  } catch (err) {
    if (controller.signal.aborted) {
      // The user pressed Stop: not a failure, and no toast.
      ok = true;
    } else {
      view.show(previous);
      view.toast(errorText(err));
      toasted = true;
      ok = false;
    }
  }

  if (id !== undefined && !done) {
    try {
      view.show(await core.fetch(id));
    } catch (err) {
      // Say so unless a toast already told the user this question failed.
      if (!toasted) view.toast(errorText(err));
    }
  }
  view.setBusy(undefined);
  view.clearTrail();
  view.reloadList();
  return ok;
}
