/**
 * The conversation list: reading the core's "YYYY-MM-DD HH:MM:SS UTC" times, the search, and
 * the Today / Earlier groups by the user's local date.
 */

export interface ConversationSummary {
  session_id: string;
  title: string;
  last_activity: string;
}

/**
 * Milliseconds since the epoch of a `last_activity` text, or undefined when it is not a time.
 * The trailing " UTC" becomes "Z" and the first space "T", giving an ISO 8601 time.
 */
export function activityMs(text: string): number | undefined {
  let iso = text.endsWith(' UTC') ? text.slice(0, -4) + 'Z' : text;
  iso = iso.replace(' ', 'T');
  // Only the shape the core promises: Date.parse would otherwise guess at local-time forms.
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/.test(iso)) return undefined;
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? undefined : ms;
}

const dayFormats = new Map<string, Intl.DateTimeFormat>();

/**
 * The calendar date ("YYYY-MM-DD") of a moment in a time zone; the user's own zone when none is
 * given. Tests pass a zone so that midnight can be checked on both sides of UTC.
 */
export function localDay(ms: number, timeZone?: string): string {
  const key = timeZone ?? '';
  let format = dayFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
    });
    dayFormats.set(key, format);
  }
  const part = (type: string) => format.formatToParts(ms).find((p) => p.type === type)?.value;
  return `${part('year')}-${part('month')}-${part('day')}`;
}

/** Conversations whose title contains `search`, ignoring case, in the core's order. */
export function searchConversations<T extends ConversationSummary>(
  list: readonly T[],
  search: string,
): T[] {
  const needle = search.toLowerCase();
  if (needle === '') return [...list];
  return list.filter((c) => c.title.toLowerCase().includes(needle));
}

export interface ConversationGroups<T> {
  today: T[];
  earlier: T[];
}

/**
 * Today: the last activity falls on the local date of `nowMs`. Everything else, including a
 * time that cannot be read, is Earlier. Order within a group is the core's.
 */
export function groupByDay<T extends ConversationSummary>(
  list: readonly T[],
  nowMs: number,
  timeZone?: string,
): ConversationGroups<T> {
  const today = localDay(nowMs, timeZone);
  const groups: ConversationGroups<T> = { today: [], earlier: [] };
  for (const c of list) {
    const ms = activityMs(c.last_activity);
    if (ms !== undefined && localDay(ms, timeZone) === today) groups.today.push(c);
    else groups.earlier.push(c);
  }
  return groups;
}

/** The line an empty list shows, or undefined when the list has rows. */
export function emptyListText(total: number, shown: number): string | undefined {
  if (shown > 0) return undefined;
  return total > 0 ? 'No match.' : 'No conversations yet.';
}

/** The title a rename sends, or undefined when the typed text must not cause a request. */
export function renameTitle(typed: string): string | undefined {
  const t = typed.trim();
  return t === '' ? undefined : t;
}
