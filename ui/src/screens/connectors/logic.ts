import * as v from 'valibot';
import { num, optList, optText, text, timeValue } from '../../core/schema';
import { CATEGORIES, defaultInterval, isConnected } from './catalog/guide';
import { ConnectorRecord } from './catalog/types';

/** One polled target of one connector (element of `watches` in /api/watch/active). */
export const WatchRecord = v.object({
  watch_id: text,
  connector: text,
  target: text,
  interval: num,
  status: text,
  last_error: v.nullish(v.string()),
  last_poll: v.nullish(timeValue),
});
export type WatchRecord = v.InferOutput<typeof WatchRecord>;

/** Something the provider found in the account (element of `resources`). */
export const ResourceRecord = v.object({ id: text, name: text, state: optText });
export type ResourceRecord = v.InferOutput<typeof ResourceRecord>;

export const ConnectorsAnswer = v.object({ connectors: optList(ConnectorRecord) });
export const WatchesAnswer = v.object({ watches: optList(WatchRecord) });
export const ResourcesAnswer = v.object({ resources: optList(ResourceRecord) });

/** The core answers one record bare or wrapped in `connector`; both are accepted. */
export const ConnectorAnswer = v.pipe(
  v.unknown(),
  v.transform((answer) => {
    if (typeof answer !== 'object' || answer === null || !Object.hasOwn(answer, 'connector')) {
      return answer;
    }
    const wrapped: unknown = 'connector' in answer ? answer.connector : undefined;
    return typeof wrapped === 'object' && wrapped !== null ? wrapped : answer;
  }),
  ConnectorRecord,
);

export type ListFilter = 'all' | 'connected';

/** Smallest interval the UI sets. */
export const MIN_INTERVAL = 5;
/** How many found resources are listed at most; "Watch all" still adds every one. */
export const RESOURCE_LIST_CAP = 40;

export function connectedCount(records: readonly ConnectorRecord[]): number {
  return records.filter(isConnected).length;
}

export function watchCounts(watches: readonly WatchRecord[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const w of watches) counts.set(w.connector, (counts.get(w.connector) ?? 0) + 1);
  return counts;
}

export interface CategoryGroup {
  key: string;
  label: string;
  records: ConnectorRecord[];
}

/**
 * The records the filter keeps, grouped in the fixed category order; the core's order is kept
 * inside a group, empty groups are dropped and unknown categories are not shown.
 */
export function groupConnectors(
  records: readonly ConnectorRecord[],
  filter: ListFilter,
): CategoryGroup[] {
  const kept = filter === 'connected' ? records.filter(isConnected) : records;
  return CATEGORIES.map(({ key, label }) => ({
    key,
    label,
    records: kept.filter((r) => r.category === key),
  })).filter((g) => g.records.length > 0);
}

/** "<k> service(s) watched", or nothing when the connector has no watch. */
export function watchedLine(k: number): string {
  if (k <= 0) return '';
  return k === 1 ? '1 service watched' : `${k} services watched`;
}

/** The saved identity as shown on a connected form: strings as they are, anything else as JSON. */
export function identityDisplay(identity: unknown): string | undefined {
  if (identity === undefined || identity === null) return undefined;
  return typeof identity === 'string' ? identity : JSON.stringify(identity);
}

/**
 * The identity of a successful connect: a string answer as it is, otherwise JSON text, with the
 * string "connected" standing in for a missing identity (so the line reads Verified as "connected").
 */
export function verifiedIdentity(answer: unknown): string {
  const identity =
    typeof answer === 'object' && answer !== null && 'identity' in answer
      ? answer.identity
      : undefined;
  if (typeof identity === 'string') return identity;
  return JSON.stringify(identity ?? 'connected');
}

/**
 * Interval of a new watch from the "Every (s)" box: empty, 0 or not a number falls back to the
 * provider's default (60 when it has none or is not polled); never below the minimum.
 */
export function newWatchInterval(text: string, connectorId: string): number {
  const typed = text.trim() === '' ? NaN : Number(text);
  const chosen = Number.isNaN(typed) || typed === 0 ? defaultInterval(connectorId) : typed;
  return Math.max(MIN_INTERVAL, chosen);
}

/** The new interval of a row, or null when the typed text must not cause a request. */
export function changedInterval(text: string, current: number): number | null {
  const typed = text.trim() === '' ? NaN : Number(text);
  if (!Number.isFinite(typed) || typed < MIN_INTERVAL || typed === current) return null;
  return typed;
}

export function watchesOf(watches: readonly WatchRecord[], connectorId: string): WatchRecord[] {
  return watches.filter((w) => w.connector === connectorId);
}

/** Resources not yet the target of one of this connector's watches, in the core's order. */
export function unwatchedResources(
  resources: readonly ResourceRecord[],
  own: readonly WatchRecord[],
): ResourceRecord[] {
  const targets = new Set(own.map((w) => w.target));
  return resources.filter((r) => !targets.has(r.id));
}

export type StatusTone = 'green' | 'grey' | 'red';

export function watchTone(status: string): StatusTone {
  if (status === 'healthy') return 'green';
  if (status === 'paused') return 'grey';
  return 'red';
}
