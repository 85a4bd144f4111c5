/** Types of the incident record, derived from its schemas. */
import type * as v from 'valibot';
import type * as s from './schema';

export type IncidentEvent = v.InferOutput<typeof s.IncidentEvent>;
export type TimelineEntry = v.InferOutput<typeof s.TimelineEntry>;
export type ModelDiagnosis = v.InferOutput<typeof s.ModelDiagnosis>;
export type DiagnosisRecord = v.InferOutput<typeof s.DiagnosisRecord>;
export type Proposal = v.InferOutput<typeof s.Proposal>;
export type PlanReview = v.InferOutput<typeof s.PlanReview>;
export type EvidenceItem = v.InferOutput<typeof s.EvidenceItem>;
export type Incident = v.InferOutput<typeof s.Incident>;

/** An incident as it travels, before parsing (test fixtures, fake cores). */
export type IncidentWire = v.InferInput<typeof s.Incident>;
