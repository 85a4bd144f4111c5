/** The incident record as the core returns it (GET /api/incidents and /api/incidents/<id>). */

export interface IncidentEvent {
  event_id?: string;
  timestamp?: string | number;
  connector?: string;
  summary?: string;
  severity?: string;
  raw?: { run?: { html_url?: string } & Record<string, unknown> } & Record<string, unknown>;
}

export interface TimelineEntry {
  ts: number;
  kind: string;
  text?: string;
}

export interface ModelDiagnosis {
  summary?: string;
  root_cause?: string;
  causal_path?: string[];
  confidence?: number;
  cited_evidence_ids?: string[];
  abstain_reason?: string;
}

export interface DiagnosisRecord {
  abstain_reason?: string;
  problems?: string[];
  diagnosis?: ModelDiagnosis | null;
}

export interface Proposal {
  action_id: string;
  target: string;
  risk?: string;
  blast_radius?: string[];
  params?: { replicas?: number; config_data?: Record<string, string> } | null;
}

export interface PlanReview {
  plan_hash: string;
  environment: string;
  expires_at: number;
  steps: string[];
}

export interface EvidenceItem {
  ref: string;
  severity?: string;
  ts?: string;
  source?: string;
  summary?: string;
  entity?: string;
  payload?: string;
}

export interface Incident {
  id: string;
  title: string;
  status: string;
  opened_at: number;
  updated_at?: number;
  entities?: string[];
  connectors?: string[];
  events?: IncidentEvent[];
  timeline?: TimelineEntry[];
  diagnosis?: DiagnosisRecord | null;
  proposal?: Proposal | null;
  review?: PlanReview | null;
  evidence?: EvidenceItem[];
}
