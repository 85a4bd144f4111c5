/**
 * The dashboard's rules, free of the view: what counts as configured, active, unhealthy, open and
 * awaiting; the decision banner; the KPIs; the median response time; the event feed; the rail.
 */
import type { LiveEvent } from '../../core/types';
import { relativeTime } from '../../frame/format';
import type { ConnectorRecord } from '../connectors/catalog/types';
import type { WatchRecord } from '../connectors/logic';
import { eventKey } from '../incidents/logic';
import { URGENCY_ORDER, mostUrgent } from '../../domain/incidents/status';
import type { Incident, Proposal } from '../../domain/incidents/types';
import type { ServiceTelemetry } from '../telemetry/types';

export type DashboardTab = 'services' | 'code' | 'activity';

/** The view a route shows: `overview/code` and `overview/activity`; anything else is Services. */
export function dashboardTab(parts: readonly string[]): DashboardTab {
  const first = parts[0];
  return first === 'code' || first === 'activity' ? first : 'services';
}

const OPEN = new Set(URGENCY_ORDER);

/** Everything the banner, KPIs and rail count, computed once per change of a source. */
export interface Counts {
  configured: ConnectorRecord[];
  active: WatchRecord[];
  unhealthy: WatchRecord[];
  open: Incident[];
  awaiting: Incident[];
  /** Configured connectors with at least one unhealthy watch, with that first watch. */
  degraded: { connector: ConnectorRecord; watch: WatchRecord }[];
}

export function countSources(
  incidents: readonly Incident[],
  watches: readonly WatchRecord[],
  connectors: readonly ConnectorRecord[],
): Counts {
  const configured = connectors.filter((c) => c.status !== 'unconfigured');
  const active = watches.filter((w) => w.status !== 'paused');
  const unhealthy = active.filter((w) => w.status !== 'healthy');
  // First unhealthy watch per connector, in the order the core listed the watches.
  const firstBad = new Map<string, WatchRecord>();
  for (const w of unhealthy) if (!firstBad.has(w.connector)) firstBad.set(w.connector, w);
  const degraded: Counts['degraded'] = [];
  for (const c of configured) {
    const watch = firstBad.get(c.id);
    if (watch) degraded.push({ connector: c, watch });
  }
  return {
    configured,
    active,
    unhealthy,
    open: incidents.filter((i) => OPEN.has(i.status)),
    awaiting: incidents.filter((i) => i.status === 'awaiting_approval'),
    degraded,
  };
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The decision banner: a heading (its count part apart, for the accent) and a line under it. */
export interface Banner {
  /** Which rule applied: decisions awaited, incidents open, quiet, or nothing watched. */
  kind: 'decision' | 'incident' | 'quiet' | 'none';
  /** Accent style when a decision is awaited, calm otherwise. */
  accent: boolean;
  /** "<n> decisions" in the accent text colour, before `heading`; empty without one. */
  count: string;
  heading: string;
  line: string;
}

export function decisionBanner(counts: Pick<Counts, 'awaiting' | 'open' | 'active'>): Banner {
  const { awaiting, open, active } = counts;
  let count = '';
  let heading: string;
  let kind: Banner['kind'];
  if (awaiting.length > 0) {
    kind = 'decision';
    count = `${awaiting.length} ${plural(awaiting.length, 'decision', 'decisions')}`;
    heading = ' need your attention';
  } else if (open.length > 0) {
    kind = 'incident';
    heading = `${open.length} ${plural(open.length, 'incident open', 'incidents open')}`;
  } else if (active.length > 0) {
    kind = 'quiet';
    heading = 'All quiet';
  } else {
    kind = 'none';
    heading = 'No watches yet';
  }
  let line: string;
  if (awaiting.length > 0) {
    const oldest = Math.min(...awaiting.map((i) => i.opened_at));
    line = `Oldest has waited ${relativeTime(oldest).replace(/ ago$/, '')}`;
  } else if (active.length > 0) {
    line = `Tovra is watching ${active.length} ${plural(active.length, 'signal', 'signals')}`;
  } else {
    line = 'Nothing is being monitored. Start watches from Watchers.';
  }
  return { kind, accent: awaiting.length > 0, count, heading, line };
}

/**
 * Median of the ping services' latest response times: the upper middle value for an even count,
 * rounded. Undefined when no ping service has a value.
 */
export function medianResponseMs(services: readonly ServiceTelemetry[]): number | undefined {
  const values: number[] = [];
  for (const s of services) {
    if (s.widget !== 'ping') continue;
    const v = s.metrics.get('latency_ms')?.last;
    if (v !== undefined) values.push(v);
  }
  if (values.length === 0) return undefined;
  values.sort((a, b) => a - b);
  return Math.round(values[Math.floor(values.length / 2)]!);
}

export function failingServices(services: readonly ServiceTelemetry[]): number {
  let n = 0;
  for (const s of services) if (s.status === 'critical') n++;
  return n;
}

export interface Kpis {
  open: number;
  healthy: number;
  active: number;
  /** Some active watch is unhealthy: the "watches healthy" number is drawn as a warning. */
  watchWarning: boolean;
  /** Undefined without telemetry data or without a ping value: shown as "—". */
  medianMs: number | undefined;
  /** Undefined without telemetry data: a failed load is not "0 failing". */
  failing: number | undefined;
}

export function kpis(
  counts: Pick<Counts, 'open' | 'active' | 'unhealthy'>,
  services: readonly ServiceTelemetry[] | undefined,
): Kpis {
  return {
    open: counts.open.length,
    healthy: counts.active.length - counts.unhealthy.length,
    active: counts.active.length,
    watchWarning: counts.unhealthy.length > 0,
    medianMs: services ? medianResponseMs(services) : undefined,
    failing: services ? failingServices(services) : undefined,
  };
}

export const FEED_LIMIT = 25;

export interface FeedItem {
  key: string;
  event: LiveEvent;
}

/**
 * The Activity view's feed: live events (newest first), then the recent activity, each event key
 * once (its first occurrence), at most 25.
 */
export function eventFeed(
  live: readonly LiveEvent[],
  recent: readonly LiveEvent[] | undefined,
): FeedItem[] {
  const seen = new Set<string>();
  const out: FeedItem[] = [];
  for (const list of [live, recent ?? []]) {
    for (const event of list) {
      if (out.length === FEED_LIMIT) return out;
      const key = eventKey(event);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ key, event });
    }
  }
  return out;
}

export type FeedTone = 'critical' | 'warning' | 'none';

export function feedTone(severity: unknown): FeedTone {
  if (severity === 'critical' || severity === 'error') return 'critical';
  if (severity === 'warning') return 'warning';
  return 'none';
}

/** An event's time of day in local time; empty when its timestamp is not a date. */
export function eventTime(ts: unknown): string {
  let ms: number;
  if (typeof ts === 'number') ms = ts * 1000;
  else if (typeof ts === 'string' && ts !== '') ms = Date.parse(ts);
  else return '';
  if (!Number.isFinite(ms)) return '';
  return new Date(ms).toLocaleTimeString();
}

export type Risk = 'low' | 'medium' | 'high';

/** The risk a glyph draws: a missing or unknown risk is drawn as medium. */
export function glyphRisk(proposal: Pick<Proposal, 'risk'> | null | undefined): Risk {
  const r = proposal?.risk;
  return r === 'low' || r === 'high' ? r : 'medium';
}

/** The most urgent open incident: first by urgency, list order among equals. */
export function urgentIncident(incidents: readonly Incident[]): Incident | undefined {
  return mostUrgent(incidents);
}

/** "<id> · opened <when> · <connectors>", the parts that exist. */
export function incidentMeta(inc: Incident): string {
  const parts = [inc.id, `opened ${relativeTime(inc.opened_at)}`];
  const connectors = (inc.connectors ?? []).join(', ');
  if (connectors) parts.push(connectors);
  return parts.join(' · ');
}

/** Why the incident is where it is: the diagnosis, else the latest timeline text. */
export function reasonLine(inc: Incident): string {
  const summary = inc.diagnosis?.diagnosis?.summary;
  if (summary) return summary;
  const last = inc.timeline?.[inc.timeline.length - 1]?.text;
  if (last) return last;
  return 'Collecting evidence…';
}

/** " Proposed: <action> on <target> · <risk> risk · blast radius <n>", after the glyph. */
export function proposalLine(p: Proposal): string {
  return ` Proposed: ${p.action_id} on ${p.target} · ${p.risk ?? 'medium'} risk · blast radius ${
    p.blast_radius?.length ?? 0
  }`;
}

/** Incidents waiting on the user: awaiting approval or abstained, in list order. */
export function pendingDecisions(incidents: readonly Incident[]): Incident[] {
  return incidents.filter((i) => i.status === 'awaiting_approval' || i.status === 'abstained');
}

/** What the right end of a pending row says. */
export function pendingNote(inc: Incident): string {
  if (inc.status === 'abstained') return 'needs a human';
  return inc.proposal?.risk ?? '';
}

/** The three latest recoveries, latest first. */
export function doneAndVerified(incidents: readonly Incident[]): Incident[] {
  return incidents
    .filter((i) => i.status === 'recovered')
    .map((inc, index) => ({ inc, index }))
    .sort((a, b) => (b.inc.updated_at ?? 0) - (a.inc.updated_at ?? 0) || a.index - b.index)
    .slice(0, 3)
    .map((x) => x.inc);
}

/** "<healthy> healthy", with ", <n> degraded" when any are. */
export function connectorsLine(configured: number, degraded: number): string {
  const healthy = `${configured - degraded} healthy`;
  return degraded > 0 ? `${healthy}, ${degraded} degraded` : healthy;
}

export function degradedText(watch: WatchRecord): string {
  return watch.last_error || 'A watch on it is failing.';
}

/** The sub line's three items. */
export function subItems(
  domains: number,
  connectors: number,
  watches: number,
): [string, string, string] {
  return [
    `${domains} ${plural(domains, 'domain', 'domains')}`,
    `${connectors} ${plural(connectors, 'connector', 'connectors')}`,
    `${watches} ${plural(watches, 'watch', 'watches')}`,
  ];
}
