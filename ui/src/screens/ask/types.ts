/** Conversations, messages and answer stream events as the screen reads them. */

export interface Citation {
  ref: string;
  claim: string;
  tool: string;
  args: Record<string, unknown>;
}

export interface MessageMeta {
  citations: Citation[];
  tools_used: string[];
  grounded?: boolean;
  error: boolean;
  follow_ups: string[];
}

export interface Message {
  id: string;
  role: string;
  text: string;
  meta?: MessageMeta;
}

export interface Conversation {
  session_id: string;
  title: string;
  last_activity: string;
  messages: Message[];
}

export type StreamEvent =
  | { type: 'tool'; name: string }
  | { type: 'done'; session: Conversation }
  | { type: 'error'; message: string }
  | { type: 'other' };
