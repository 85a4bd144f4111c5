import crypto from 'node:crypto';
import type { Context } from '../context.js';
import { type Req } from '../router.js';
import { modulesOf } from '../codemap/scan.js';
import { incidentsOf, servicesOf, type IncidentLike, type ProjectLike } from '../deps.js';
import { ConversationFiles } from './conversations.js';
import { EventStream, sleep, StreamGone } from '../stream.js';
import type { Citation, Message, StoredSession } from './sessions.js';
import type { Composed } from './reading.js';
import { aboutIncident, aboutRecent, aboutService, aboutServices } from './about-incidents.js';
import {
  aboutEverything,
  aboutModule,
  aboutSystem,
  aboutWatches,
  general,
} from './about-project.js';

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

/** Appending to this marks a question whose read fails, to show an answer that breaks off. */
const FAIL_MARK = '#fail';

/**
 * Appending to this makes every read of the answer take this long in real time, whatever the
 * speed, so a test or a demo has time to watch the trail and to stop the answer.
 */
const SLOW_MARK = '#slow';

export const SLOW_STEP_MS = 4000;

export async function answer(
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

export function newMessageId(): string {
  return `m-${crypto.randomBytes(5).toString('hex')}`;
}
