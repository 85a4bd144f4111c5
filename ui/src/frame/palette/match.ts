/** Fuzzy matching and ordering of the command palette's items; no React here. */
import { prefixOf } from '../../core/text';

export type PaletteKind =
  'screen' | 'project' | 'incident' | 'connector' | 'service' | 'conversation';

export interface PaletteItem {
  /** Unique among the items: the kind and the subject's id. */
  key: string;
  kind: PaletteKind;
  label: string;
  /** Secondary words that match too (an incident's id, a service's entity). */
  detail?: string;
}

export interface Ranked<T extends PaletteItem = PaletteItem> {
  item: T;
  score: number;
  /** Indices into `item.label` of the matched characters, for highlighting. */
  hits: number[];
}

const isWordStart = (text: string, i: number) =>
  i === 0 ||
  /[\s\-_/.:(]/.test(text[i - 1] ?? '') ||
  (/[a-z]/.test(text[i - 1] ?? '') && /[A-Z]/.test(text[i] ?? ''));

/**
 * How much of a label or detail the matcher reads. Trying every start costs the square of the
 * length, and a core may send a title of any size: a name is recognised by its beginning.
 */
export const MATCH_CHARS = 160;

/**
 * Score of `query` as a subsequence of the first `MATCH_CHARS` of `full` (case-insensitive), or
 * undefined when it is not one. Consecutive characters, word starts and an early first hit score
 * higher, so "inc" finds "Incidents" before "Recent changes"; gaps cost a little. Of the possible
 * alignments the greedy one after the best-scoring start is taken: good enough for short labels.
 */
export function fuzzyScore(
  query: string,
  full: string,
): { score: number; hits: number[] } | undefined {
  const q = prefixOf(query.trim(), MATCH_CHARS).toLowerCase();
  if (q === '') return { score: 0, hits: [] };
  const text = prefixOf(full, MATCH_CHARS);
  const t = text.toLowerCase();
  let best: { score: number; hits: number[] } | undefined;
  // Each place where the first query character occurs is a candidate start.
  for (let start = t.indexOf(q[0]!); start !== -1; start = t.indexOf(q[0]!, start + 1)) {
    const hits: number[] = [];
    let ti = start;
    for (const ch of q) {
      // Spaces in the query separate words; they need not be in the text.
      if (ch === ' ') continue;
      let found = -1;
      // Prefer the next word start holding this character over a mid-word one, unless the
      // character follows right on.
      if (t[ti] === ch) found = ti;
      else {
        const plain = t.indexOf(ch, ti);
        let wordStart = -1;
        for (let j = ti; j < t.length; j++) {
          if (t[j] === ch && isWordStart(text, j)) {
            wordStart = j;
            break;
          }
        }
        found = wordStart !== -1 ? wordStart : plain;
      }
      if (found === -1) {
        hits.length = 0;
        break;
      }
      hits.push(found);
      ti = found + 1;
    }
    if (hits.length === 0) break; // a later start cannot fit the query either
    let score = 0;
    for (let k = 0; k < hits.length; k++) {
      const h = hits[k]!;
      score += 1;
      if (isWordStart(text, h)) score += 8;
      if (k > 0 && h === hits[k - 1]! + 1) score += 5;
      else if (k > 0) score -= Math.min(3, (h - hits[k - 1]! - 1) * 0.5);
    }
    score -= Math.min(5, hits[0]! * 0.2);
    if (t === q && text === full) score += 20;
    else if (t.startsWith(q)) score += 10;
    if (!best || score > best.score) best = { score, hits };
  }
  return best;
}

/**
 * The items that match, in the palette's order: items used recently first (most recent first),
 * then the others by score; ties keep the given order, which lists screens before projects and
 * so on. With an empty query every item matches. `recent` holds item keys, most recent first.
 */
export function rankItems<T extends PaletteItem>(
  items: readonly T[],
  query: string,
  recent: readonly string[],
  limit = 50,
): Ranked<T>[] {
  const recentAt = new Map(recent.map((key, i) => [key, i]));
  const ranked: Array<Ranked<T> & { order: number; recentAt: number }> = [];
  items.forEach((item, order) => {
    const onLabel = fuzzyScore(query, item.label);
    const onDetail = item.detail ? fuzzyScore(query, item.detail) : undefined;
    let score: number;
    let hits: number[];
    if (onLabel && (!onDetail || onLabel.score >= onDetail.score - 2)) {
      ({ score, hits } = onLabel);
    } else if (onDetail) {
      // A match on the detail alone ranks a little below one on the label.
      score = onDetail.score - 2;
      hits = [];
    } else return;
    ranked.push({ item, score, hits, order, recentAt: recentAt.get(item.key) ?? Infinity });
  });
  ranked.sort((a, b) => a.recentAt - b.recentAt || b.score - a.score || a.order - b.order);
  return ranked.slice(0, limit).map(({ item, score, hits }) => ({ item, score, hits }));
}

export const RECENT_KEY = 'tovra.palette.recent';
export const RECENT_MAX = 8;

/**
 * An item the user chose, stored whole so the palette can list it before the lists it came from
 * have been fetched again. `route` is where it leads; `selects` the project it switches to.
 */
export interface RecentEntry extends PaletteItem {
  route: string;
  selects?: string;
}

const KINDS: readonly PaletteKind[] = [
  'screen',
  'project',
  'incident',
  'connector',
  'service',
  'conversation',
];

function isRecentEntry(x: unknown): x is RecentEntry {
  if (typeof x !== 'object' || x === null) return false;
  const e = x as Record<string, unknown>;
  return (
    typeof e.key === 'string' &&
    typeof e.label === 'string' &&
    typeof e.route === 'string' &&
    KINDS.includes(e.kind as PaletteKind) &&
    (e.detail === undefined || typeof e.detail === 'string') &&
    (e.selects === undefined || typeof e.selects === 'string')
  );
}

/** The entry of `item`, with only the stored fields. */
export function recentEntry(item: RecentEntry): RecentEntry {
  const { key, kind, label, detail, route, selects } = item;
  return {
    key,
    kind,
    label,
    route,
    ...(detail ? { detail } : {}),
    ...(selects ? { selects } : {}),
  };
}

/** `item` moved to the front of the recent list, which keeps at most `RECENT_MAX` entries. */
export function pushRecent(recent: readonly RecentEntry[], item: RecentEntry): RecentEntry[] {
  return [recentEntry(item), ...recent.filter((r) => r.key !== item.key)].slice(0, RECENT_MAX);
}

/** The stored entries, most recent first; anything unreadable (or of an older format) is left out. */
export function readRecent(): RecentEntry[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(RECENT_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter(isRecentEntry).slice(0, RECENT_MAX) : [];
  } catch {
    return [];
  }
}

export function writeRecent(recent: readonly RecentEntry[]): void {
  try {
    window.localStorage.setItem(RECENT_KEY, JSON.stringify(recent));
  } catch {
    // Recent items then last for this run only.
  }
}

/** Whether a key press happened where typing goes: "/" must reach text boxes unchanged. */
export function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file'].includes(
      target.type,
    );
  }
  return target.getAttribute('role') === 'textbox' || target.getAttribute('role') === 'combobox';
}
