/** Pure helpers behind the incident list and detail. */
import { countText } from '../../frame/format';
import type {
  EvidenceItem,
  Incident,
  IncidentEvent,
  ModelDiagnosis,
  PlanReview,
  TimelineEntry,
} from '../../domain/incidents/types';

/** An event's identity: its id, or its time and summary when the provider gave none. */
export function eventKey(
  ev: Pick<Partial<IncidentEvent>, 'event_id' | 'timestamp' | 'summary'>,
): string {
  if (ev.event_id) return ev.event_id;
  return `${ev.timestamp ?? ''}${ev.summary ?? ''}`;
}

/** Signals newest first, each event key once (its newest occurrence). */
export function distinctSignals(events: readonly IncidentEvent[] | undefined): IncidentEvent[] {
  const seen = new Set<string>();
  const out: IncidentEvent[] = [];
  for (let i = (events?.length ?? 0) - 1; i >= 0; i--) {
    const ev = events![i]!;
    const key = eventKey(ev);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(ev);
  }
  return out;
}

export function timelineNewestFirst(
  timeline: readonly TimelineEntry[] | undefined,
): TimelineEntry[] {
  return [...(timeline ?? [])].reverse();
}

/** "stalled" → "Stalled", "rolled_back" → "Rolled back". */
export function timelineKindLabel(kind: string): string {
  const spaced = kind.replace('_', ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export function timelineKindTone(kind: string): 'ok' | 'bad' | undefined {
  if (kind === 'recovered') return 'ok';
  if (kind === 'stalled' || kind === 'rolled_back') return 'bad';
  return undefined;
}

/** "<n> from <connectors>" of a list row. */
export function signalsCell(inc: Incident): string {
  const connectors = inc.connectors.length ? inc.connectors.join(', ') : '—';
  return `${inc.events.length} from ${connectors}`;
}

/** The detail's sub line: "1 signal from github", "3 signals from aws, github". */
export function signalsLine(inc: Incident): string {
  return `${countText(inc.events.length, 'signal')} from ${inc.connectors.join(', ')}`;
}

/** The list's "Last activity": the last timeline text cut to 80 characters, else its kind. */
export function lastActivity(inc: Incident): string {
  const last = inc.timeline[inc.timeline.length - 1];
  if (!last) return '';
  if (last.text) return last.text.slice(0, 80);
  return last.kind;
}

export function entitiesLine(inc: Incident): string {
  return `${inc.id} · ${inc.entities.slice(0, 2).join(', ')}`;
}

export function notDiagnosedText(n: number): string {
  return (
    `Tovra has ${countText(n, 'signal')} for this incident but has not asked the model ` +
    'to correlate them. Diagnosis uses one model run and abstains, free, if the evidence does not prove a cause.'
  );
}

export function confidenceText(confidence: number | undefined): string {
  return `confidence ${Math.round((confidence ?? 0) * 100)}%`;
}

/** Cited refs without duplicates, in the order first cited. */
export function citedRefs(model: ModelDiagnosis | null | undefined): string[] {
  return [...new Set(model?.cited_evidence_ids ?? [])];
}

/** The model's own result, when the diagnosis carries one. */
export function modelResult(inc: Incident): ModelDiagnosis | undefined {
  return inc.diagnosis?.diagnosis ?? undefined;
}

/** Which main-column panels the detail shows, in their order. */
export interface DetailPanels {
  notDiagnosed: boolean;
  diagnosing: boolean;
  diagnosis: boolean;
  abstained: boolean;
  noFix: boolean;
  plan: boolean;
  evidence: boolean;
}

export function detailPanels(inc: Incident): DetailPanels {
  const model = modelResult(inc);
  return {
    notDiagnosed: inc.status === 'open' && !inc.diagnosis,
    diagnosing: inc.status === 'diagnosing',
    diagnosis: !!model && !model.abstain_reason,
    abstained: inc.status === 'abstained' || !!model?.abstain_reason,
    noFix: inc.status === 'diagnosed' && !inc.proposal,
    plan: !!inc.proposal && inc.status === 'awaiting_approval',
    evidence: !!inc.evidence,
  };
}

export function abstainReason(inc: Incident): string {
  return (
    modelResult(inc)?.abstain_reason ||
    inc.diagnosis?.abstain_reason ||
    'The evidence did not establish a root cause.'
  );
}

/** Tone of a risk the core gave; the screen shows no risk chip when it gave none. */
export function riskTone(risk: string): 'green' | 'red' | 'amber' {
  if (risk === 'low') return 'green';
  if (risk === 'high') return 'red';
  return 'amber';
}

/** A frozen review can be decided on until the moment it expires (inclusive). */
export function reviewUsable(review: PlanReview | null | undefined, nowMs: number): boolean {
  return !!review && review.expires_at * 1000 >= nowMs;
}

/** Actions the core undoes by itself when the signals outlive them. */
export function restoresOnFailure(actionId: string): boolean {
  return actionId === 'edit-configmap' || actionId === 'scale';
}

export function localTimeOfDay(seconds: number): string {
  return new Date(seconds * 1000).toLocaleTimeString();
}

export function planLine(review: PlanReview, actionId: string): string {
  let line =
    `Plan ${review.plan_hash.slice(0, 16)}… · ${review.environment} · ` +
    `expires ${localTimeOfDay(review.expires_at)}`;
  if (restoresOnFailure(actionId)) {
    line += ' · if the signals do not clear within 5 minutes Tovra restores the previous state';
  }
  return line;
}

/** The catalog's time of day: characters 12 to 19 of the ISO text ("2025-01-02T10:11:12Z" → "10:11:12"). */
export function evidenceTime(ts: string | undefined): string {
  return (ts ?? '').slice(11, 19);
}

export function evidenceBlock(item: EvidenceItem): string {
  return `${item.entity ?? ''}\n${item.payload ? item.payload : '(no payload)'}`;
}

/** Local date and time of an event's timestamp (a date text or seconds). */
export function signalTime(ts: string | number | undefined): string {
  if (ts === undefined || ts === '') return '';
  const d = typeof ts === 'number' ? new Date(ts * 1000) : new Date(ts);
  return Number.isNaN(d.getTime()) ? String(ts) : d.toLocaleString();
}

export function runLink(ev: IncidentEvent): string | undefined {
  return ev.raw?.run?.html_url || undefined;
}

/** DOM id of an evidence row, the scroll target of its "Cites" link. */
export function evidenceDomId(ref: string): string {
  return `incident-evidence-${ref.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}
