/** Schemas of Ask's core answers: conversations, messages and the answer stream's messages. */
import * as v from 'valibot';
import { bool, list, looseObject, optBool, optList, optText, text } from '../../core/schema';

export const Citation = v.object({
  ref: text,
  claim: optText,
  tool: optText,
  args: v.nullish(looseObject, () => ({})),
});
export type Citation = v.InferOutput<typeof Citation>;

export const MessageMeta = v.object({
  citations: optList(Citation),
  tools_used: optList(text),
  grounded: v.optional(bool),
  error: optBool(false),
  follow_ups: optList(text),
});
export type MessageMeta = v.InferOutput<typeof MessageMeta>;

export const Message = v.object({
  id: text,
  role: text,
  text: optText,
  meta: v.optional(MessageMeta),
});
export type Message = v.InferOutput<typeof Message>;

export const Conversation = v.object({
  session_id: text,
  title: optText,
  last_activity: optText,
  messages: optList(Message),
});
export type Conversation = v.InferOutput<typeof Conversation>;

export const ConversationSummary = v.object({
  session_id: text,
  title: optText,
  last_activity: optText,
});

export const SessionAnswer = v.object({ session: Conversation });
export const SessionsAnswer = v.object({ sessions: optList(ConversationSummary) });

/** The starters read only these fields of incidents and services. */
export const StarterIncidents = v.object({
  incidents: optList(v.object({ id: text, title: text, status: text })),
});
export const StarterServices = v.object({
  services: optList(v.object({ entity: text, name: text, status: v.nullish(text, 'unknown') })),
});

const KNOWN_STREAM_TYPES: readonly unknown[] = ['tool', 'done', 'error'];

/**
 * One message of the answer stream, read as the screen's stream event. Tool and error messages
 * need their text and a "done" message the saved conversation: one of those without them does
 * not fit, and the reader skips it (see `streamEvent`). Messages of other types pass as "other".
 */
export const StreamMessage = v.variant('type', [
  v.pipe(
    v.object({ type: v.literal('tool'), name: text }),
    v.transform((m) => ({ type: 'tool' as const, name: m.name })),
  ),
  v.pipe(
    v.object({ type: v.literal('done'), session: Conversation }),
    v.transform((m) => ({ type: 'done' as const, session: m.session })),
  ),
  v.pipe(
    v.object({ type: v.literal('error'), message: text }),
    v.transform((m) => ({ type: 'error' as const, message: m.message })),
  ),
  v.pipe(
    v.looseObject({
      type: v.optional(
        v.pipe(
          v.unknown(),
          v.check((t) => !KNOWN_STREAM_TYPES.includes(t)),
        ),
      ),
    }),
    v.transform(() => ({ type: 'other' as const })),
  ),
]);
export type StreamEvent = v.InferOutput<typeof StreamMessage>;
