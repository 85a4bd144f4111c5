/**
 * The incident report: one account of an incident for the people it was handled for, built only
 * from what the core answered (the incident record and the audit list with its chain verdict).
 * Whatever the core did not give is named as missing, never filled in.
 */
import * as v from 'valibot';
import { list, optText } from '../../../core/schema';
import { isActive, statusLabel } from '../../../domain/incidents/status';
import type {
  EvidenceItem,
  Incident,
  ModelDiagnosis,
  PlanReview,
  Proposal,
  TimelineEntry,
} from '../../../domain/incidents/types';
import { AuditEntry, ChainVerdict, chipText } from '../../audit/logic';
import { abstainReason, citedRefs, detailPanels, modelResult } from '../logic';

/** The audit entry as the report reads it: the plan hash a decision names, when the core sends it. */
export const ReportAuditEntry = v.object({ ...AuditEntry.entries, plan_hash: optText });
export type ReportAuditEntry = v.InferOutput<typeof ReportAuditEntry>;
export const ReportAuditResponse = v.object({
  entries: list(ReportAuditEntry),
  chain: ChainVerdict,
});
export type ReportAuditResponse = v.InferOutput<typeof ReportAuditResponse>;

/** The audit list the report asks for; the same size the audit trail shows. */
export const REPORT_AUDIT_LIMIT = 500;
export const REPORT_AUDIT_PATH = `/api/audit?limit=${REPORT_AUDIT_LIMIT}`;

/** How the incident ended, from the timeline entry of its closing status. */
export interface ReportSpan {
  opened: number;
  /** The closing status, when the incident is closed. */
  closedAs?: string;
  /** When it closed; undefined for a closed incident whose timeline lacks that entry. */
  closedAt?: number;
  /** Seconds from opening to closing, when both are known. */
  durationS?: number;
}

export interface CitedEvidence {
  ref: string;
  /** Undefined when the catalog holds no item with this ref. */
  item?: EvidenceItem;
}

export type ReportDiagnosis =
  | { kind: 'missing'; text: string }
  | {
      kind: 'given';
      /** The model's result, when it found a cause (absent for a pure abstention). */
      model?: ModelDiagnosis;
      /** Set when Tovra abstained. */
      abstained?: { reason: string; problems: string[] };
      cited: CitedEvidence[];
    };

export interface ReportDecision {
  decision: string;
  actor: string;
  ts: string;
  seq: number;
}

export type ReportPlan =
  | { kind: 'missing'; text: string; proposal?: Proposal }
  | {
      kind: 'frozen';
      proposal?: Proposal;
      review: PlanReview;
      /** The decision the audit entries record on this plan; undefined when none was read. */
      decision?: ReportDecision;
    };

export type ReportAudit =
  | { kind: 'missing'; text: string }
  | {
      kind: 'read';
      /** This incident's entries, oldest first. */
      entries: ReportAuditEntry[];
      chain: ChainVerdict;
      /** When the verdict was read, milliseconds since the epoch. */
      readAt: number;
      /** The core returned as many entries as asked: older ones may exist beyond them. */
      mayBeIncomplete: boolean;
    };

export interface IncidentReportModel {
  id: string;
  title: string;
  status: string;
  statusLabel: string;
  /** Still active when the report was made. */
  open: boolean;
  projectName?: string;
  /** When the report was made, milliseconds since the epoch. */
  madeAt: number;
  span: ReportSpan;
  /** Oldest first, as a retrospective reads. */
  timeline: TimelineEntry[];
  diagnosis: ReportDiagnosis;
  plan: ReportPlan;
  /** Execution, verification and rollback entries of this incident, oldest first. */
  outcome: ReportAuditEntry[];
  /** One sentence on where the fix stands. */
  outcomeText: string;
  audit: ReportAudit;
}

export type AuditRead =
  { ok: true; answer: ReportAuditResponse; readAt: number } | { ok: false; error: string };

export interface ReportInput {
  incident: Incident;
  audit: AuditRead;
  projectName?: string;
  madeAt: number;
}

const OUTCOME_KINDS: ReadonlySet<string> = new Set(['execution', 'verification_step', 'rollback']);

export function buildReport({
  incident,
  audit,
  projectName,
  madeAt,
}: ReportInput): IncidentReportModel {
  const entries = audit.ok
    ? audit.answer.entries
        .filter((e) => e.incident_id === incident.id)
        .sort((a, b) => a.seq - b.seq)
    : [];
  const timeline = [...incident.timeline].sort((a, b) => a.ts - b.ts);
  const outcome = entries.filter((e) => OUTCOME_KINDS.has(e.kind));
  return {
    id: incident.id,
    title: incident.title,
    status: incident.status,
    statusLabel: statusLabel(incident.status),
    open: isActive(incident.status),
    projectName,
    madeAt,
    span: spanOf(incident, timeline),
    timeline,
    diagnosis: diagnosisOf(incident),
    plan: planOf(incident, entries, audit.ok),
    outcome,
    outcomeText: outcomeText(incident.status, outcome, audit.ok),
    audit: audit.ok
      ? {
          kind: 'read',
          entries,
          chain: audit.answer.chain,
          readAt: audit.readAt,
          mayBeIncomplete: audit.answer.entries.length >= REPORT_AUDIT_LIMIT,
        }
      : { kind: 'missing', text: `Missing: the audit trail could not be read (${audit.error}).` },
  };
}

function spanOf(inc: Incident, timeline: TimelineEntry[]): ReportSpan {
  const span: ReportSpan = { opened: inc.opened_at };
  if (isActive(inc.status)) return span;
  span.closedAs = inc.status;
  // The last entry of the closing status: an incident can pass a status more than once.
  const end = timeline.filter((t) => t.kind === inc.status).pop();
  if (end) {
    span.closedAt = end.ts;
    span.durationS = Math.max(0, end.ts - inc.opened_at);
  }
  return span;
}

function diagnosisOf(inc: Incident): ReportDiagnosis {
  const panels = detailPanels(inc);
  const model = modelResult(inc);
  if (!panels.diagnosis && !panels.abstained) {
    return {
      kind: 'missing',
      text:
        inc.status === 'diagnosing'
          ? 'Missing: the diagnosis was still running when this report was made.'
          : 'Missing: this incident has no diagnosis.',
    };
  }
  const catalog = new Map<string, EvidenceItem>();
  for (const item of inc.evidence ?? []) if (!catalog.has(item.ref)) catalog.set(item.ref, item);
  return {
    kind: 'given',
    model: panels.diagnosis ? model : undefined,
    abstained: panels.abstained
      ? { reason: abstainReason(inc), problems: inc.diagnosis?.problems ?? [] }
      : undefined,
    cited: citedRefs(model).map((ref) => ({ ref, item: catalog.get(ref) })),
  };
}

function planOf(inc: Incident, entries: ReportAuditEntry[], auditRead: boolean): ReportPlan {
  const proposal = inc.proposal ?? undefined;
  const review = inc.review ?? undefined;
  if (!review) {
    if (!proposal)
      return { kind: 'missing', text: 'Missing: Tovra proposed no fix for this incident.' };
    return {
      kind: 'missing',
      proposal,
      text: 'Missing: the proposed fix has no frozen plan; nothing was approved on it.',
    };
  }
  // The decision on this plan: the newest recorded approval or denial that does not name
  // another plan. A refused decision changed nothing and is listed only among the entries.
  const decided = entries.filter(
    (e) =>
      e.kind === 'approval_decided' &&
      !!e.decision &&
      e.decision !== 'refused' &&
      e.status !== 'failed' &&
      (!e.plan_hash || e.plan_hash === review.plan_hash),
  );
  const last = decided[decided.length - 1];
  return {
    kind: 'frozen',
    proposal,
    review,
    decision:
      auditRead && last
        ? { decision: last.decision, actor: last.actor, ts: last.ts, seq: last.seq }
        : undefined,
  };
}

function outcomeText(status: string, outcome: ReportAuditEntry[], auditRead: boolean): string {
  switch (status) {
    case 'recovered':
      return 'Recovered: the fix was executed and verification found the signals gone.';
    case 'rolled_back':
      return 'Rolled back: the signals did not clear, so the previous state was restored.';
    case 'executing':
      return 'The fix was still executing when this report was made.';
    case 'verifying':
      return 'The fix was executed and was still being verified when this report was made.';
    case 'stalled':
      return 'Stalled: the fix did not clear the signals; a human needs to look.';
  }
  if (outcome.length > 0) return `The incident is ${statusLabel(status)}.`;
  if (!auditRead) return 'Missing: without the audit trail no execution can be shown.';
  return 'No fix was executed.';
}

/** "2025-01-02 10:11:12 UTC" for seconds since the epoch; the report says times in UTC. */
export function utcTime(seconds: number): string {
  const d = new Date(seconds * 1000);
  if (Number.isNaN(d.getTime())) return String(seconds);
  return `${d.toISOString().slice(0, 19).replace('T', ' ')} UTC`;
}

/** An audit entry's time as the audit trail shows it, marked UTC. */
export function auditTime(ts: string): string {
  return `${ts.replace('T', ' ').replace('Z', '')} UTC`;
}

/** "1 h 05 min 03 s", "4 min 10 s", "12 s". */
export function durationText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  const pad = (n: number) => String(n).padStart(2, '0');
  if (d > 0) return `${d} d ${h} h ${pad(m)} min`;
  if (h > 0) return `${h} h ${pad(m)} min ${pad(sec)} s`;
  if (m > 0) return `${m} min ${pad(sec)} s`;
  return `${sec} s`;
}

/** "Recovered", "Rolled back", "Dismissed", "Resolved": the closing row's label. */
export function closedLabel(status: string): string {
  const label = statusLabel(status);
  return label.charAt(0).toUpperCase() + label.slice(1);
}

export function openNotice(model: IncidentReportModel): string {
  return (
    `This incident is still open (${model.statusLabel}): this report shows it as it stood on ` +
    `${utcTime(model.madeAt / 1000)} and is not its final account.`
  );
}

/** A row of the time span: label, value, and whether the value says that it is missing. */
export type SpanRow = [label: string, value: string, missing?: boolean];

/** The time span's rows, in the report's order. */
export function spanRows(model: IncidentReportModel): SpanRow[] {
  const rows: SpanRow[] = [
    model.projectName
      ? ['Client project', model.projectName]
      : ['Client project', 'Missing: the project has no name here.', true],
    ['Incident', model.id],
    ['Status', model.statusLabel],
    ['Opened', utcTime(model.span.opened)],
  ];
  const { closedAs, closedAt, durationS } = model.span;
  if (!closedAs) {
    rows.push(['Closed', 'Not yet: still open when this report was made']);
    rows.push(['Open for', `${durationText(model.madeAt / 1000 - model.span.opened)} so far`]);
  } else if (closedAt === undefined) {
    rows.push([closedLabel(closedAs), `Missing: the timeline has no ${closedAs} entry.`, true]);
    rows.push(['Duration', 'Missing: the closing time is unknown.', true]);
  } else {
    rows.push([closedLabel(closedAs), utcTime(closedAt)]);
    rows.push(['Duration', durationText(durationS ?? 0)]);
  }
  return rows;
}

/** The chain verdict in words, and whether the break lies among this incident's entries. */
export function verdictLines(audit: Extract<ReportAudit, { kind: 'read' }>): string[] {
  const { chain, entries } = audit;
  if (chain.intact) return ['Hash chain intact — no entry has been altered or removed'];
  const at = chain.broken_at_seq;
  if (at === undefined) {
    return ['Chain broken: the ledger was modified', 'The core did not say at which entry.'];
  }
  const ours = entries.some((e) => e.seq === at);
  return [
    `Chain broken at entry ${at}: the ledger was modified`,
    ours
      ? `Entry ${at} is one of this incident's entries.`
      : `Entry ${at} is not one of this incident's entries listed here.`,
  ];
}

export function entryWhat(e: ReportAuditEntry): string {
  return chipText(e);
}

export function decisionLine(d: ReportDecision): string {
  const verb = d.decision.charAt(0).toUpperCase() + d.decision.slice(1);
  return `${verb} by ${d.actor || 'an unnamed actor'} on ${auditTime(d.ts)} (audit entry ${d.seq})`;
}
