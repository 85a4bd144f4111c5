import crypto from 'node:crypto';
import path from 'node:path';
import type { Context } from '../context.js';
import { LIMITS } from '../limits.js';
import { HttpError, json, noContent, type Req } from '../router.js';
import { BodyReader, validationError } from '../util.js';
import { modulesOf } from './codemap.js';
import {
  auditOf,
  incidentsOf,
  requireProject,
  servicesOf,
  watchesOf,
  type IncidentLike,
  type ProjectLike,
  type ServiceLike,
} from './deps.js';
import { ConversationFiles } from './conversations.js';
import { EventStream, sleep, StreamGone } from './stream.js';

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
type StoredSession = Omit<Session, 'messages'> & { messages?: Message[] };

type ChatState = Record<string, StoredSession[]>;

/** Folder of the conversation files, in the data folder. */
export const CONVERSATIONS_DIR = 'conversations';

export const TOOL_LABELS: Record<string, string> = {
  tovra_services: 'Reading service telemetry',
  tovra_metric_series: 'Reading a metric history',
  tovra_incidents: 'Checking incidents',
  tovra_incident: 'Opening an incident',
  tovra_topology: 'Reading the system map',
  tovra_codemap: 'Reading the code map',
  tovra_recent_events: 'Reading recent events',
  tovra_watches: 'Checking the watchers',
};

/** "YYYY-MM-DD HH:MM:SS UTC", the form conversations carry their last activity in. */
export function activityStamp(d = new Date()): string {
  return d
    .toISOString()
    .replace('T', ' ')
    .replace(/\.\d{3}Z$/, ' UTC');
}

const CLOSED = new Set(['recovered', 'rolled_back', 'dismissed', 'resolved']);
const statusLabel = (s: string) => (s === 'abstained' ? 'needs a human' : s.replace('_', ' '));
const SERVICE_HEALTH: Record<string, string> = {
  critical: 'failing',
  warning: 'degraded',
  unknown: 'no data',
  ok: 'healthy',
};

/** Appending to this marks a question whose read fails, to show an answer that breaks off. */
const FAIL_MARK = '#fail';
/**
 * Appending to this makes every read of the answer take this long in real time, whatever the
 * speed, so a test or a demo has time to watch the trail and to stop the answer.
 */
const SLOW_MARK = '#slow';
export const SLOW_STEP_MS = 4000;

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

function newMessageId(): string {
  return `m-${crypto.randomBytes(5).toString('hex')}`;
}

interface Read {
  tool: string;
  args: Record<string, unknown>;
  /** What the read shows; becomes the citation's claim. Absent: the read found nothing to cite. */
  claim?: string;
}

interface Composed {
  reads: Read[];
  /** Writes the answer; `cite(i)` gives the "[Tn]" marker of the i-th read (or "" if uncited). */
  write: (cite: (i: number) => string) => string;
  follow_ups: string[];
  grounded: boolean;
}

async function answer(
  ctx: Context,
  req: Req,
  project: ProjectLike,
  session: StoredSession,
  files: ConversationFiles<Message>,
  question: string,
  focus: Record<string, string>,
  attachment: { filename: string; content: string } | undefined,
): Promise<void> {
  const stream = new EventStream(req, ctx.config.speed);
  const slow = question.includes(SLOW_MARK);
  // Only the reads are slow: the first tool shows up at once, then the answer lingers.
  const step = (ms: number) => (slow ? sleep(SLOW_STEP_MS, stream.signal) : stream.pause(ms));
  try {
    await stream.pause(300);
    const plan = compose(ctx, project, question.replace(SLOW_MARK, ''), focus);
    const used: string[] = [];
    for (const read of plan.reads) {
      stream.send({
        type: 'tool',
        name: read.tool,
        label: TOOL_LABELS[read.tool] ?? read.tool,
        args: read.args,
      });
      used.push(read.tool);
      await step(450);
      if (question.includes(FAIL_MARK)) {
        const msg = `The read ${read.tool} timed out after 30 seconds.`;
        await files.append(session.session_id, {
          id: newMessageId(),
          role: 'assistant',
          text: 'I could not finish this answer: one of my reads timed out. Ask again in a moment.',
          sender: 'Tovra',
          timestamp: new Date().toISOString(),
          meta: { citations: [], tools_used: used, grounded: false, error: true, follow_ups: [] },
        });
        session.last_activity = activityStamp();
        ctx.store.changed();
        stream.send({ type: 'error', message: msg });
        return;
      }
    }

    // Number only the reads that found something, in reading order.
    const citations: Citation[] = [];
    const refOf = new Map<number, string>();
    plan.reads.forEach((r, i) => {
      if (!r.claim) return;
      const ref = `T${citations.length + 1}`;
      refOf.set(i, ref);
      citations.push({ ref, claim: r.claim, tool: r.tool, args: r.args });
    });
    let text = plan.write((i) => (refOf.has(i) ? ` [${refOf.get(i)}]` : ''));
    if (attachment) text += `\n\n${readAttachment(attachment)}`;

    // The text goes out in pieces as it is written; the stored message is what counts.
    for (const piece of text.split(/(?<=\n\n)/)) {
      stream.send({ type: 'text', text: piece });
      await stream.pause(120);
    }
    await files.append(session.session_id, {
      id: newMessageId(),
      role: 'assistant',
      text,
      sender: 'Tovra',
      timestamp: new Date().toISOString(),
      meta: {
        citations,
        tools_used: used,
        grounded: plan.grounded && citations.length > 0,
        follow_ups: plan.follow_ups,
      },
    });
    session.last_activity = activityStamp();
    ctx.store.changed();
    await ctx.store.commit();
    // The whole conversation, as the page shows it; the message limit keeps this bounded.
    stream.send({
      type: 'done',
      session: { ...session, messages: files.messages(session.session_id) },
    });
  } catch (err) {
    if (!(err instanceof StreamGone)) {
      ctx.log('chat answer failed:', err);
      stream.send({ type: 'error', message: 'The answer could not be written.' });
    }
  } finally {
    stream.end();
  }
}

/** Picks what to read for a question and how to say what was found. */
export function compose(
  ctx: Context,
  project: ProjectLike,
  question: string,
  focus: Record<string, string>,
): Composed {
  const q = question.toLowerCase();
  const incidents = incidentsOf(ctx, project.id) as IncidentLike[];
  const services = servicesOf(ctx, project.id);

  const incId = focus.incident_id ?? question.match(/\bINC-\d+\b/i)?.[0]?.toUpperCase();
  if (incId) return aboutIncident(ctx, project, incId, incidents, services);
  if (focus.entity) return aboutService(focus.entity, services, incidents);
  if (focus.module) return aboutModule(ctx, project, focus.module);
  if (/full report|everything/.test(q)) return aboutEverything(ctx, project, services, incidents);
  const named = services.find(
    (s) => q.includes(s.name.toLowerCase()) || q.includes(s.entity.toLowerCase()),
  );
  if (named && !/fit together|architecture/.test(q))
    return aboutService(named.entity, services, incidents);
  const mod = modulesOf(ctx, project.id).find(({ module }) =>
    new RegExp(`\\b${escapeRe(module.name)}\\b(?: module)`, 'i').test(question),
  );
  if (mod) return aboutModule(ctx, project, mod.module.name);
  if (/fit together|architecture|system map|topology|code|module|depend/.test(q))
    return aboutSystem(ctx, project, services);
  if (/watch|poll/.test(q)) return aboutWatches(ctx, project);
  if (/changed|went wrong|last hour|happened|recent|audit|incident/.test(q))
    return aboutRecent(ctx, project, incidents);
  if (/doing|status|health|right now|service|slow|latency|down|up\b|ok\b/.test(q))
    return aboutServices(services, incidents);
  if (/^\s*(what is|what's|what are|how do i|how to|why do|explain)\b/.test(q))
    return general(question);
  return aboutServices(services, incidents);
}

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function latencyOf(s: ServiceLike): string {
  const l = s.metrics.latency_ms?.last;
  return l === undefined ? '' : ` at ${Math.round(l)} ms`;
}

function aboutIncident(
  ctx: Context,
  project: ProjectLike,
  id: string,
  incidents: IncidentLike[],
  services: ServiceLike[],
): Composed {
  const inc = incidents.find((i) => i.id === id);
  if (!inc) {
    const active = incidents.filter((i) => !CLOSED.has(i.status));
    return {
      reads: [
        {
          tool: 'tovra_incidents',
          args: {},
          claim: `${project.name} has ${active.length} active incident${active.length === 1 ? '' : 's'}`,
        },
      ],
      write: (cite) =>
        `I could not find **${id}** in ${project.name}.${cite(0)}${active.length ? ` The active ones are ${active.map((i) => `\`${i.id}\``).join(', ')}.` : ''}`,
      follow_ups: ['What changed or went wrong in the last hour?'],
      grounded: true,
    };
  }
  const trail = auditOf(ctx, project.id).filter((e) => e.incident_id === inc.id);
  const lastAudit = trail[trail.length - 1];
  const svc = services.find((s) => inc.entities.includes(s.entity));
  const reads: Read[] = [
    {
      tool: 'tovra_incident',
      args: { incident_id: inc.id },
      claim: `${inc.id} is ${statusLabel(inc.status)}: ${inc.title}`,
    },
    {
      tool: 'tovra_recent_events',
      args: { incident_id: inc.id },
      claim: lastAudit
        ? `Audit entry ${lastAudit.seq}: ${lastAudit.summary ?? lastAudit.action ?? lastAudit.kind}`
        : inc.events?.length
          ? `${inc.events[inc.events.length - 1]!.connector}: ${inc.events[inc.events.length - 1]!.summary}`
          : undefined,
    },
  ];
  if (svc)
    reads.push({
      tool: 'tovra_services',
      args: { entity: svc.entity },
      claim: `${svc.name} is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}`,
    });
  const d = inc.diagnosis?.diagnosis;
  const next = nextStep(inc);
  return {
    reads,
    write: (cite) => {
      const lines = [
        `## ${inc.id}: ${inc.title}`,
        `It is **${statusLabel(inc.status)}**, involving ${inc.entities.map((e) => `\`${e}\``).join(', ') || 'no named service'}.${cite(0)}`,
      ];
      // A flapping signal repeats itself: list the last three different ones, oldest first.
      const signals: string[] = [];
      for (const e of [...(inc.events ?? [])].reverse()) {
        const line = `${e.connector}: ${e.summary}`;
        if (!signals.includes(line)) signals.unshift(line);
        if (signals.length === 3) break;
      }
      if (signals.length) {
        lines.push('', '**Why it is open**');
        for (const line of signals) lines.push(`- ${line}`);
      }
      if (d?.root_cause) lines.push('', `**Cause:** ${d.root_cause}`);
      else if (inc.diagnosis?.abstain_reason)
        lines.push('', `Tovra could not prove a cause: ${inc.diagnosis.abstain_reason}`);
      if (svc)
        lines.push(
          '',
          `Right now ${svc.name} is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}.${cite(2)}`,
        );
      lines.push('', '**What to do**', next);
      if (reads[1]!.claim) lines.push('', `Last recorded step: ${reads[1]!.claim}.${cite(1)}`);
      return lines.join('\n');
    },
    follow_ups: CLOSED.has(inc.status)
      ? ['What changed or went wrong in the last hour?']
      : [`What would the fix for ${inc.id} change?`, 'How are my services doing right now?'],
    grounded: true,
  };
}

function nextStep(inc: IncidentLike): string {
  switch (inc.status) {
    case 'open':
      return inc.diagnosis
        ? 'Diagnose it again from the incident page.'
        : 'Ask for a diagnosis on the incident page ("Diagnose now").';
    case 'diagnosing':
      return 'Wait for the diagnosis; it is running now.';
    case 'diagnosed':
      return 'Tovra found a cause but no fix it can apply safely. Follow the cause by hand.';
    case 'awaiting_approval': {
      const p = inc.proposal;
      return p
        ? `Review the proposed fix \`${p.action_id}\` on \`${p.target}\` (risk ${p.risk}): freeze the plan, check its steps, then approve or deny it.`
        : 'Review the proposed fix, then approve or deny it.';
    }
    case 'executing':
    case 'verifying':
      return 'Nothing for now: the approved fix is running and Tovra is checking that the signals go away.';
    case 'stalled':
      return 'Look at the incident timeline: the fix did not move things as expected.';
    case 'abstained':
      return 'It needs a human: the evidence did not prove a cause. Start from the signals above.';
    default:
      return `Nothing: it ended ${statusLabel(inc.status)}.`;
  }
}

function aboutService(
  entity: string,
  services: ServiceLike[],
  incidents: IncidentLike[],
): Composed {
  const svc = services.find((s) => s.entity === entity);
  if (!svc) {
    return {
      reads: [
        {
          tool: 'tovra_services',
          args: {},
          claim: `${services.length} watched service${services.length === 1 ? '' : 's'}; ${entity} is not among them`,
        },
      ],
      write: (cite) =>
        `\`${entity}\` is not among the watched services of this project.${cite(0)} Add a watch for it under Connectors.`,
      follow_ups: ['How are my services doing right now?'],
      grounded: true,
    };
  }
  const metric = svc.metrics.latency_ms ? 'latency_ms' : Object.keys(svc.metrics)[0];
  const series = metric ? svc.metrics[metric] : undefined;
  const values = series?.points.map((p) => p[1]) ?? [];
  const inc = svc.incident ? incidents.find((i) => i.id === svc.incident) : undefined;
  const reads: Read[] = [
    {
      tool: 'tovra_services',
      args: { entity },
      claim: `${svc.name} is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}`,
    },
  ];
  if (metric && series) {
    reads.push({
      tool: 'tovra_metric_series',
      args: { entity, metric },
      claim: values.length
        ? `${metric} over the last hour: ${fmt(Math.min(...values))} to ${fmt(Math.max(...values))}${series.unit ? ` ${series.unit}` : ''}, now ${fmt(series.last)}`
        : `${metric} is now ${fmt(series.last)}`,
    });
  }
  if (inc)
    reads.push({
      tool: 'tovra_incident',
      args: { incident_id: inc.id },
      claim: `${inc.id} is ${statusLabel(inc.status)}: ${inc.title}`,
    });
  return {
    reads,
    write: (cite) => {
      const lines = [
        `**${svc.name}** (${svc.connector}) is ${SERVICE_HEALTH[svc.status] ?? svc.status}${latencyOf(svc)}.${cite(0)}`,
      ];
      if (metric && series) {
        const trend =
          values.length > 1
            ? series.last > values[0]! * 1.2
              ? 'rising'
              : series.last < values[0]! * 0.8
                ? 'falling'
                : 'steady'
            : 'steady';
        lines.push('', `Its \`${metric}\` has been ${trend} over the last hour.${cite(1)}`);
      }
      if (inc)
        lines.push(
          '',
          `It is part of incident **${inc.id}**, which is ${statusLabel(inc.status)}.${cite(2)}`,
        );
      else if (svc.status === 'ok') lines.push('', 'No incident involves it.');
      return lines.join('\n');
    },
    follow_ups: inc
      ? [`Why is ${inc.id} open, and what should I do?`]
      : ['What changed or went wrong in the last hour?'],
    grounded: true,
  };
}

function fmt(n: number): string {
  return Math.abs(n) >= 100 ? String(Math.round(n)) : String(Math.round(n * 100) / 100);
}

function aboutModule(ctx: Context, project: ProjectLike, name: string): Composed {
  const all = modulesOf(ctx, project.id);
  const hit = all.find(({ module }) => module.name === name || module.id === name);
  if (!hit) {
    return {
      reads: [
        {
          tool: 'tovra_codemap',
          args: { module: name },
          claim: all.length
            ? `The code map has ${all.length} modules; none is called ${name}`
            : undefined,
        },
      ],
      write: (cite) =>
        all.length
          ? `The code map has no module called \`${name}\`.${cite(0)}`
          : `There is no code map of ${project.name} yet. Start a scan under Code map, then ask again.`,
      follow_ups: ['Explain how this system fits together.'],
      grounded: all.length > 0,
    };
  }
  const { repo, module } = hit;
  const uses = repo.edges.filter((e) => e.source === module.id);
  const usedBy = repo.edges.filter((e) => e.target === module.id);
  const placement = repo.links.find((l) => l.module === module.id);
  const nameOf = (id: string) => repo.modules.find((m) => m.id === id)?.name ?? id;
  const reads: Read[] = [
    {
      tool: 'tovra_codemap',
      args: { module: module.name, repo: repo.repo },
      claim: `${module.name} (${module.kind}) in ${repo.repo}: ${module.purpose}`,
    },
  ];
  if (placement)
    reads.push({
      tool: 'tovra_topology',
      args: { node: placement.node },
      claim: `${module.name} runs as ${placement.node}`,
    });
  return {
    reads,
    write: (cite) => {
      const lines = [
        `## ${module.name}`,
        `${module.purpose}${cite(0)}`,
        '',
        `Code: ${module.paths.map((p) => `\`${p}\``).join(', ')}`,
      ];
      if (uses.length) {
        lines.push('', '**Uses**');
        for (const e of uses)
          lines.push(`- ${e.relation} **${nameOf(e.target)}**, as \`${e.evidence.path}\` shows`);
      }
      if (usedBy.length) {
        lines.push('', '**Used by**');
        for (const e of usedBy) lines.push(`- **${nameOf(e.source)}** ${e.relation} it`);
      }
      const proof = uses[0] ?? usedBy[0];
      if (proof) lines.push('', '```', proof.evidence.text, '```');
      if (placement)
        lines.push('', `It runs as \`${placement.node}\` on the system map.${cite(1)}`);
      return lines.join('\n');
    },
    follow_ups: uses.length
      ? [`What does ${nameOf(uses[0]!.target)} do?`]
      : ['Explain how this system fits together.'],
    grounded: true,
  };
}

function aboutSystem(ctx: Context, project: ProjectLike, services: ServiceLike[]): Composed {
  const mods = modulesOf(ctx, project.id);
  const byConnector = new Map<string, number>();
  for (const s of services) byConnector.set(s.connector, (byConnector.get(s.connector) ?? 0) + 1);
  const repos = [...new Set(mods.map((m) => m.repo))];
  const reads: Read[] = [
    {
      tool: 'tovra_topology',
      args: {},
      claim: services.length
        ? `${services.length} watched components from ${[...byConnector.keys()].join(', ')}`
        : undefined,
    },
    {
      tool: 'tovra_codemap',
      args: {},
      claim: mods.length
        ? `${mods.length} modules and ${repos.reduce((n, r) => n + r.edges.length, 0)} verified links in ${repos.map((r) => r.repo).join(', ')}`
        : undefined,
    },
  ];
  return {
    reads,
    write: (cite) => {
      const lines = [`## How ${project.name} fits together`];
      if (services.length) {
        lines.push(`Tovra watches ${services.length} components:${cite(0)}`);
        for (const [c, n] of byConnector)
          lines.push(
            `- ${c}: ${services
              .filter((s) => s.connector === c)
              .map((s) => s.name)
              .slice(0, 4)
              .join(', ')}${n > 4 ? ', …' : ''}`,
          );
      } else {
        lines.push(
          'Nothing is watched yet, so the system map is empty. Connect a provider and add watches.',
        );
      }
      if (mods.length) {
        for (const r of repos) {
          lines.push('', `**${r.repo}**${cite(1)}`, r.summary ?? `${r.modules.length} modules.`);
          const runs = r.links.map(
            (l) =>
              `\`${r.modules.find((m) => m.id === l.module)?.name ?? l.module}\` runs as \`${l.node}\``,
          );
          if (runs.length) lines.push(`Where the code runs: ${runs.join(', ')}.`);
        }
      } else {
        lines.push(
          '',
          'There is no code map yet; a scan under Code map would show how the code is split.',
        );
      }
      return lines.join('\n');
    },
    follow_ups: mods.length
      ? [`What does the ${mods[0]!.module.name} module do?`]
      : ['How are my services doing right now?'],
    grounded: true,
  };
}

/** One answer that reads with every tool, so each kind of citation can be followed. */
function aboutEverything(
  ctx: Context,
  project: ProjectLike,
  services: ServiceLike[],
  incidents: IncidentLike[],
): Composed {
  const active = incidents.filter((i) => !CLOSED.has(i.status));
  const first = active[0] ?? incidents[0];
  const slowest = services
    .filter((s) => s.metrics.latency_ms)
    .sort((a, b) => b.metrics.latency_ms!.last - a.metrics.latency_ms!.last)[0];
  const mods = modulesOf(ctx, project.id);
  const watches = watchesOf(ctx, project.id);
  const trail = auditOf(ctx, project.id);
  const last = trail[trail.length - 1];
  const troubled = services.filter((s) => s.status === 'critical' || s.status === 'warning');
  const reads: Read[] = [
    {
      tool: 'tovra_services',
      args: {},
      claim: `${services.length} watched services, ${troubled.length} failing or degraded`,
    },
    {
      tool: 'tovra_metric_series',
      args: slowest ? { entity: slowest.entity, metric: 'latency_ms' } : {},
      claim: slowest ? `${slowest.name} answers${latencyOf(slowest)}` : undefined,
    },
    {
      tool: 'tovra_incidents',
      args: {},
      claim: `${active.length} active incident${active.length === 1 ? '' : 's'}`,
    },
    {
      tool: 'tovra_incident',
      args: first ? { incident_id: first.id } : {},
      claim: first ? `${first.id} is ${statusLabel(first.status)}: ${first.title}` : undefined,
    },
    { tool: 'tovra_topology', args: {}, claim: `${services.length} components on the system map` },
    {
      tool: 'tovra_codemap',
      args: {},
      claim: mods.length ? `${mods.length} modules in the code map` : 'No code map yet',
    },
    {
      tool: 'tovra_recent_events',
      args: { since: '1h' },
      claim: last
        ? `Latest audit entry #${last.seq}: ${last.summary ?? last.action ?? last.kind}`
        : 'Nothing recorded yet',
    },
    {
      tool: 'tovra_watches',
      args: {},
      claim: `${watches.length} watch${watches.length === 1 ? '' : 'es'}`,
    },
  ];
  return {
    reads,
    write: (cite) =>
      [
        `## Full report for ${project.name}`,
        `- **Services:** ${services.length} watched, ${troubled.length} failing or degraded.${cite(0)}`,
        `- **Slowest:** ${slowest ? `${slowest.name}${latencyOf(slowest)}` : 'no response times yet'}.${cite(1)}`,
        `- **Incidents:** ${active.length} active.${cite(2)}`,
        `- **First incident:** ${first ? `\`${first.id}\` ${first.title}` : 'none'}.${cite(3)}`,
        `- **System map:** ${services.length} components.${cite(4)}`,
        `- **Code map:** ${mods.length ? `${mods.length} modules` : 'not scanned yet'}.${cite(5)}`,
        `- **Recent:** ${last ? `entry #${last.seq}` : 'nothing recorded'}.${cite(6)}`,
        `- **Watches:** ${watches.length}.${cite(7)}`,
      ].join('\n'),
    follow_ups: first
      ? [
          `Why is ${first.id} open, and what should I do?`,
          'What changed or went wrong in the last hour?',
        ]
      : ['What changed or went wrong in the last hour?'],
    grounded: true,
  };
}

function aboutWatches(ctx: Context, project: ProjectLike): Composed {
  const watches = watchesOf(ctx, project.id);
  const bad = watches.filter((w) => w.status !== 'healthy' && w.status !== 'paused');
  return {
    reads: [
      {
        tool: 'tovra_watches',
        args: {},
        claim: `${watches.length} watch${watches.length === 1 ? '' : 'es'}, ${bad.length} with problems`,
      },
    ],
    write: (cite) => {
      if (!watches.length)
        return `${project.name} has no active watches.${cite(0)} Connect a provider and add the services Tovra should poll.`;
      const lines = [
        `${project.name} has ${watches.length} watch${watches.length === 1 ? '' : 'es'}:${cite(0)}`,
      ];
      for (const w of watches)
        lines.push(
          `- \`${w.connector}\` ${w.target}: every ${w.interval} s, ${w.status}${w.last_error ? ` (${w.last_error})` : ''}`,
        );
      return lines.join('\n');
    },
    follow_ups: ['How are my services doing right now?'],
    grounded: true,
  };
}

function aboutRecent(ctx: Context, project: ProjectLike, incidents: IncidentLike[]): Composed {
  const hourAgo = Date.now() / 1000 - 3600;
  const recent = incidents.filter((i) => i.opened_at >= hourAgo || i.updated_at >= hourAgo);
  const trail = auditOf(ctx, project.id).filter((e) => Date.parse(e.ts) / 1000 >= hourAgo);
  const last = trail.slice(-5).reverse();
  const reads: Read[] = [
    {
      tool: 'tovra_incidents',
      args: { since: '1h' },
      claim: `${recent.length} incident${recent.length === 1 ? '' : 's'} opened or changed in the last hour`,
    },
    {
      tool: 'tovra_recent_events',
      args: { since: '1h' },
      claim: last.length
        ? `${trail.length} audit entries in the last hour, the latest #${last[0]!.seq}: ${last[0]!.summary ?? last[0]!.action ?? last[0]!.kind}`
        : undefined,
    },
  ];
  return {
    reads,
    write: (cite) => {
      const lines = ['## The last hour'];
      if (recent.length) {
        lines.push(
          `${recent.length} incident${recent.length === 1 ? '' : 's'} opened or moved:${cite(0)}`,
        );
        for (const i of recent.slice(0, 5))
          lines.push(`- **${i.id}** ${i.title}: ${statusLabel(i.status)}`);
      } else {
        lines.push(`No incident opened or moved.${cite(0)}`);
      }
      if (last.length) {
        lines.push('', `What Tovra recorded:${cite(1)}`);
        for (const e of last)
          lines.push(`- #${e.seq} ${e.action ?? e.kind}${e.summary ? `: ${e.summary}` : ''}`);
      }
      return lines.join('\n');
    },
    follow_ups: recent[0]
      ? [`Why is ${recent[0].id} open, and what should I do?`]
      : ['How are my services doing right now?'],
    grounded: true,
  };
}

function aboutServices(services: ServiceLike[], incidents: IncidentLike[]): Composed {
  const troubled = services.filter((s) => s.status === 'critical' || s.status === 'warning');
  const active = incidents.filter((i) => !CLOSED.has(i.status));
  const counts = (['ok', 'warning', 'critical', 'unknown'] as const).map(
    (st) => [st, services.filter((s) => s.status === st).length] as const,
  );
  return {
    reads: [
      {
        tool: 'tovra_services',
        args: {},
        claim: services.length
          ? `Services: ${counts
              .filter(([, n]) => n)
              .map(([st, n]) => `${n} ${SERVICE_HEALTH[st]}`)
              .join(', ')}`
          : 'No watched services yet',
      },
      {
        tool: 'tovra_incidents',
        args: {},
        claim: `${active.length} active incident${active.length === 1 ? '' : 's'}`,
      },
    ],
    write: (cite) => {
      if (!services.length)
        return `Nothing is watched yet, so there is nothing to report.${cite(0)} Connect a provider and add watches.`;
      const lines = [
        troubled.length
          ? `**${troubled.length} of ${services.length} services need attention.**${cite(0)}`
          : services.length === 1
            ? `**The one watched service is healthy.**${cite(0)}`
            : `**All ${services.length} services are healthy.**${cite(0)}`,
      ];
      for (const s of troubled)
        lines.push(
          `- ${s.name}: ${SERVICE_HEALTH[s.status]}${latencyOf(s)}${s.incident ? ` (incident ${s.incident})` : ''}`,
        );
      const fast = services
        .filter((s) => s.metrics.latency_ms)
        .sort((a, b) => b.metrics.latency_ms!.last - a.metrics.latency_ms!.last)[0];
      if (fast) lines.push('', `The slowest response right now is ${fast.name}${latencyOf(fast)}.`);
      lines.push(
        '',
        active.length
          ? `${active.length} incident${active.length === 1 ? ' is' : 's are'} active.${cite(1)}`
          : `No incident is active.${cite(1)}`,
      );
      return lines.join('\n');
    },
    follow_ups: [
      ...(troubled[0] ? [`What is happening with ${troubled[0].name}?`] : []),
      'What changed or went wrong in the last hour?',
    ],
    grounded: true,
  };
}

function general(question: string): Composed {
  return {
    reads: [],
    write: () =>
      `I read nothing of this project for that, so here is general guidance: ${question.trim().replace(/\?*$/, '')} depends on how the system is set up. Ask about a service, an incident or a module and I will check the live data.`,
    follow_ups: ['How are my services doing right now?'],
    grounded: false,
  };
}

/** A short read of an attached text file: its size and the lines that look like trouble. */
function readAttachment(a: { filename: string; content: string }): string {
  const lines = a.content.split('\n');
  const bad = lines
    .filter((l) => /error|fail|exception|fatal|panic|timeout|refused/i.test(l))
    .slice(0, 3);
  const head = `**From ${a.filename}** (${lines.length} line${lines.length === 1 ? '' : 's'} read):`;
  if (!bad.length) return `${head} nothing in it looks like an error.`;
  return [head, '```', ...bad.map((l) => l.trim().slice(0, 200)), '```'].join('\n');
}
