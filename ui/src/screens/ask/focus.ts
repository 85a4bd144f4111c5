/**
 * What a question is about (the focus), where it comes from (routes, starters, the incident
 * select) and the small text file that can go with it.
 */
import { isActive } from '../../domain/incidents/status';

export type FocusKey = 'incident_id' | 'entity' | 'module';
export type Focus = Partial<Record<FocusKey, string>>;

export const FOCUS_LABELS: ReadonlyArray<readonly [FocusKey, string]> = [
  ['incident_id', 'Incident'],
  ['entity', 'Service'],
  ['module', 'Module'],
];

/** The keys that have a value, in chip order, with their labels. */
export function focusEntries(focus: Focus): Array<{ key: FocusKey; label: string; value: string }> {
  const out: Array<{ key: FocusKey; label: string; value: string }> = [];
  for (const [key, label] of FOCUS_LABELS) {
    const value = focus[key];
    if (value) out.push({ key, label, value });
  }
  return out;
}

/** The `context` sent with a question: only keys with a value. */
export function focusContext(focus: Focus): Focus {
  const out: Focus = {};
  for (const { key, value } of focusEntries(focus)) out[key] = value;
  return out;
}

export function withoutKey(focus: Focus, key: FocusKey): Focus {
  const next = { ...focus };
  delete next[key];
  return next;
}

/** What a chat route asks for: nothing, one conversation, or a new question with a focus. */
export type ChatRoute =
  { kind: 'none' } | { kind: 'session'; id: string } | { kind: 'focus'; focus: Focus };

const ROUTE_KEYS = new Map<string, FocusKey>([
  ['incident', 'incident_id'],
  ['service', 'entity'],
  ['module', 'module'],
]);

/** Percent-decoded, or the text as it is when it holds a broken escape. */
function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Reads the parts after "chat": the subject is every later part joined with "/", decoded. */
export function chatRoute(parts: readonly string[]): ChatRoute {
  const [kind, ...rest] = parts;
  if (kind === undefined || rest.length === 0) return { kind: 'none' };
  const subject = decode(rest.join('/'));
  if (subject === '') return { kind: 'none' };
  if (kind === 'session') return { kind: 'session', id: subject };
  const key = ROUTE_KEYS.get(kind);
  return key ? { kind: 'focus', focus: { [key]: subject } } : { kind: 'none' };
}

export function sessionRoute(id: string): string {
  return `chat/session/${encodeURIComponent(id)}`;
}

/** The first `n` characters, never cutting a character that takes two UTF-16 units in half. */
export function firstChars(text: string, n: number): string {
  if (text.length <= n) return text;
  let units = 0;
  let count = 0;
  for (const ch of text) {
    if (count === n) break;
    units += ch.length;
    count += 1;
  }
  return text.slice(0, units);
}

export const ATTACHMENT_CHARS = 4000;
export const ATTACHMENT_ACCEPT = '.txt,.log,.json,.yaml,.yml,.md,.csv';

export interface Attachment {
  filename: string;
  content: string;
}

/**
 * Reads the start of a chosen file. Only the first bytes that can hold 4,000 characters are
 * read (UTF-8 takes at most four bytes a character), so a huge log costs no memory.
 */
export async function readAttachment(file: Blob & { name: string }): Promise<Attachment> {
  const head = await readText(file.slice(0, ATTACHMENT_CHARS * 4));
  return { filename: file.name, content: firstChars(head, ATTACHMENT_CHARS) };
}

function readText(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(new Error('Could not read the file.'));
    reader.readAsText(blob, 'utf-8');
  });
}

/** The title of a conversation created for a first question. */
export function conversationTitle(question: string): string {
  return firstChars(question.trim(), 60);
}

export interface IncidentLike {
  id: string;
  title: string;
  status: string;
}

export interface ServiceLike {
  entity: string;
  name: string;
  status: string;
}

export function activeIncidents<T extends IncidentLike>(incidents: readonly T[]): T[] {
  return incidents.filter((i) => isActive(i.status));
}

/** "<id> · <first 48 characters of the title>", the incident select's option text. */
export function incidentOption(incident: IncidentLike): string {
  return `${incident.id} · ${firstChars(incident.title, 48)}`;
}

export interface Starter {
  text: string;
  focus?: Focus;
}

/** The starter questions, at most four, in their fixed order. */
export function starters(
  incidents: readonly IncidentLike[],
  services: readonly ServiceLike[],
): Starter[] {
  const out: Starter[] = [];
  const incident = activeIncidents(incidents)[0];
  if (incident) {
    out.push({
      text: `Why is ${incident.id} open, and what should I do?`,
      focus: { incident_id: incident.id },
    });
  }
  const troubled = services.find((s) => s.status === 'critical' || s.status === 'warning');
  if (troubled) {
    out.push({
      text: `What is happening with ${troubled.name}?`,
      focus: { entity: troubled.entity },
    });
  }
  out.push(
    { text: 'How are my services doing right now?' },
    { text: 'What changed or went wrong in the last hour?' },
    { text: 'Explain how this system fits together.' },
  );
  return out.slice(0, 4);
}
