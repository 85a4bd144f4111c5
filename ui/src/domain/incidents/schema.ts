/** The incident record as the core returns it (GET /api/incidents and /api/incidents/<id>). */
import * as v from 'valibot';
import {
  bool,
  list,
  maybe,
  maybeText,
  num,
  openEnum,
  optDict,
  optList,
  optNum,
  optText,
  optTime,
  text,
} from '../../core/schema';
import { INCIDENT_STATUSES } from './status';

export const IncidentEvent = v.object({
  event_id: optText,
  timestamp: optTime,
  connector: optText,
  summary: optText,
  severity: optText,
  /**
   * The provider's own record; only `run.html_url` is read from it, and a record that does not
   * have that shape just has no link.
   */
  raw: v.fallback(
    maybe(
      v.looseObject({
        run: v.fallback(
          maybe(v.looseObject({ html_url: v.fallback(maybeText, undefined) })),
          undefined,
        ),
      }),
    ),
    undefined,
  ),
});

export const TimelineEntry = v.object({
  ts: num,
  kind: text,
  text: optText,
});

export const ModelDiagnosis = v.object({
  summary: optText,
  root_cause: optText,
  causal_path: optList(text),
  confidence: optNum(),
  cited_evidence_ids: optList(text),
  abstain_reason: optText,
});

export const DiagnosisRecord = v.object({
  abstain_reason: optText,
  problems: optList(text),
  diagnosis: maybe(ModelDiagnosis),
});

export const Proposal = v.object({
  action_id: text,
  target: text,
  /** Absent means the core gave none; the screen never invents one. */
  risk: maybeText,
  blast_radius: optList(text),
  params: maybe(
    v.object({
      replicas: optNum(),
      config_data: optDict(v.union([text, num, bool], 'should be text, a number or true/false')),
    }),
  ),
});

/** A frozen plan: what the user approves is exactly these steps, identified by the hash. */
export const PlanReview = v.object({
  plan_hash: text,
  environment: text,
  expires_at: num,
  steps: list(text),
});

export const EvidenceItem = v.object({
  ref: text,
  severity: optText,
  ts: optText,
  source: optText,
  summary: optText,
  entity: optText,
  payload: optText,
});

export const Incident = v.object({
  id: text,
  title: text,
  status: openEnum(INCIDENT_STATUSES),
  opened_at: num,
  updated_at: optNum(),
  entities: optList(text),
  connectors: optList(text),
  events: optList(IncidentEvent),
  timeline: optList(TimelineEntry),
  diagnosis: maybe(DiagnosisRecord),
  proposal: maybe(Proposal),
  review: maybe(PlanReview),
  /** Absent until the core has gathered evidence; the catalog shows only when present. */
  evidence: maybe(list(EvidenceItem)),
});

export const IncidentsAnswer = v.object({ incidents: optList(Incident) });
export const IncidentAnswer = v.object({ incident: Incident });
