import crypto from 'node:crypto';
import path from 'node:path';
import type { Context } from '../context.js';
import { LIMITS } from '../limits.js';
import { HttpError, json, noContent } from '../router.js';
import { BodyReader, validationError } from '../util.js';
import { requireProject } from '../deps.js';
import { ConversationFiles } from './conversations.js';
import { activityStamp, answer, newMessageId } from './answer.js';

/*
 * Ask Tovra, simulated: a question is answered by reading the project's real state through the
 * assistant's read-only tools (services, metric histories, incidents, audit, the code map, the
 * watches), streaming which tool is in use, and storing an answer whose citations name exactly
 * what was read.
 */

export interface Citation {
  ref: string;
  claim: string;
  tool: string;
  args: Record<string, unknown>;
}

export interface Message {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  sender: string;
  timestamp: string;
  meta?: {
    citations: Citation[];
    tools_used: string[];
    grounded: boolean;
    error?: boolean;
    follow_ups: string[];
  };
  context?: Record<string, string>;
  attachment?: { filename: string; content: string };
}

export interface Session {
  session_id: string;
  title: string;
  last_activity: string;
  origin: string;
  messages: Message[];
}

/**
 * A conversation as the state file keeps it: without its messages, which live in a file of their
 * own (`ConversationFiles`). State files of earlier versions held them inline.
 */
export type StoredSession = Omit<Session, 'messages'> & { messages?: Message[] };

type ChatState = Record<string, StoredSession[]>;

/** Folder of the conversation files, in the data folder. */
export const CONVERSATIONS_DIR = 'conversations';

export function registerChat(ctx: Context): void {
  const { router } = ctx;
  const state = ctx.store.section<ChatState>('remote.chat', () => ({}));
  const files = new ConversationFiles<Message>(
    path.join(ctx.config.dataDir, CONVERSATIONS_DIR),
    ctx.log,
  );
  moveMessagesOut(ctx, state, files);
  const sessionsOf = (projectId: string) => (state[projectId] ??= []);
  const find = (projectId: string, id: string) => {
    const s = sessionsOf(projectId).find((x) => x.session_id === id);
    if (!s) throw new HttpError(404, `Conversation ${id} not found.`);
    return s;
  };
  const summary = (s: StoredSession) => ({
    session_id: s.session_id,
    title: s.title,
    last_activity: s.last_activity,
    origin: s.origin,
  });
  const full = (s: StoredSession): Session => ({
    ...summary(s),
    messages: files.messages(s.session_id),
  });

  router.get('/api/chat/sessions', (req) => {
    const project = requireProject(ctx, req);
    const list = sessionsOf(project.id)
      .slice()
      .sort((a, b) =>
        a.last_activity < b.last_activity ? 1 : a.last_activity > b.last_activity ? -1 : 0,
      );
    return { sessions: list.map(summary) };
  });

  router.post('/api/chat/sessions', (req) => {
    const project = requireProject(ctx, req);
    const b = new BodyReader(req.body, ['body'], false);
    const title = b.str('title', { max: 200 })?.trim();
    const origin = b.str('origin', { max: 40 }) ?? 'api';
    b.done();
    // Refused rather than dropping the oldest: a conversation goes only when the user deletes it.
    if (sessionsOf(project.id).length >= LIMITS.chatSessionsPerProject) {
      const msg = `This project already has ${LIMITS.chatSessionsPerProject} conversations, the most it can keep; delete one first`;
      throw validationError([{ loc: ['body'], msg, type: 'too_long' }]);
    }
    const session: StoredSession = {
      session_id: `chat-${crypto.randomBytes(6).toString('hex')}`,
      title: (title || 'New conversation').slice(0, 80),
      last_activity: activityStamp(),
      origin,
    };
    sessionsOf(project.id).push(session);
    ctx.store.changed();
    return json({ session: full(session) }, 201);
  });

  router.get('/api/chat/sessions/:id', (req) => {
    const project = requireProject(ctx, req);
    return { session: full(find(project.id, req.params.id!)) };
  });

  router.patch('/api/chat/sessions/:id', (req) => {
    const project = requireProject(ctx, req);
    const session = find(project.id, req.params.id!);
    const b = new BodyReader(req.body);
    const title = b.str('title', { required: true, nonBlank: true, max: 80 });
    b.done();
    session.title = title!.trim();
    ctx.store.changed();
    return { session: summary(session) };
  });

  router.delete('/api/chat/sessions/:id', async (req) => {
    const project = requireProject(ctx, req);
    const list = sessionsOf(project.id);
    const i = list.findIndex((x) => x.session_id === req.params.id);
    if (i < 0) throw new HttpError(404, `Conversation ${req.params.id} not found.`);
    const [gone] = list.splice(i, 1);
    ctx.store.changed();
    await files.remove(gone!.session_id);
    return noContent();
  });

  router.delete('/api/chat/sessions', async (req) => {
    const project = requireProject(ctx, req);
    const gone = sessionsOf(project.id);
    state[project.id] = [];
    ctx.store.changed();
    await Promise.all(gone.map((s) => files.remove(s.session_id)));
    return { deleted: gone.length };
  });

  router.post('/api/chat/sessions/:id/stream', async (req) => {
    const project = requireProject(ctx, req);
    const session = find(project.id, req.params.id!);
    const b = new BodyReader(req.body);
    const message = b.str('message', { required: true, nonBlank: true, max: 8000 });
    const sender = b.str('sender', { max: 80 }) ?? 'Operator';
    const c = b.nested('context');
    const focus: Record<string, string> = {};
    for (const k of ['incident_id', 'entity', 'module'] as const) {
      const v = c?.str(k, { max: 300 });
      if (v) focus[k] = v;
    }
    const a = b.nested('attachment');
    const filename = a?.str('filename', { required: true, max: 255 });
    const content = a?.str('content', { required: true, max: 1_000_000 });
    b.done();
    const attachment =
      a && filename !== undefined && content !== undefined
        ? { filename, content: content.slice(0, 4000) }
        : undefined;
    // A question and its answer both have to fit, so the conversation and its `done` frame stay bounded.
    if (files.messages(session.session_id).length + 2 > LIMITS.messagesPerConversation) {
      const msg = `This conversation already has ${files.messages(session.session_id).length} messages, the most it keeps is ${LIMITS.messagesPerConversation}; start a new conversation`;
      throw validationError([{ loc: ['body', 'message'], msg, type: 'too_long' }]);
    }

    const question: Message = {
      id: newMessageId(),
      role: 'user',
      text: message!,
      sender,
      timestamp: new Date().toISOString(),
    };
    if (Object.keys(focus).length) question.context = focus;
    if (attachment) question.attachment = attachment;
    try {
      await files.append(session.session_id, question);
    } catch (err) {
      throw new HttpError(500, `Could not save the question: ${(err as Error).message}`);
    }
    session.last_activity = activityStamp();
    ctx.store.changed();

    await answer(ctx, req, project, session, files, message!, focus, attachment);
    return undefined;
  });
}

/**
 * Moves the messages of conversations that an earlier version kept in the state file into their
 * own files. A file already there is newer: an earlier move whose state write did not happen.
 */
function moveMessagesOut(ctx: Context, state: ChatState, files: ConversationFiles<Message>): void {
  let moved = 0;
  for (const list of Object.values(state)) {
    for (const s of list) {
      if (!Array.isArray(s.messages)) continue;
      if (files.messages(s.session_id).length === 0 && s.messages.length)
        files.writeAllSync(s.session_id, s.messages);
      delete s.messages;
      moved++;
    }
  }
  if (moved) {
    ctx.log(`moved the messages of ${moved} conversations into ${files.dir}`);
    ctx.store.changed();
  }
}
