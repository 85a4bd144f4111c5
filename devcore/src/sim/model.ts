/** Records the simulation keeps in the store, shared by its modules. */

export type FixKind = 'restart-pod' | 'scale' | 'edit-configmap';

/** Something wrong with one simulated service; it moves the service's metrics and raises signals. */
export interface Fault {
  id: string;
  entity: string;
  kind:
    | 'crashloop'
    | 'latency'
    | 'down'
    | 'evictions'
    | 'cpu'
    | 'status_check'
    | 'errors'
    | 'ci_failure';
  started_at: number;
  /** When the fault goes away on its own (real seconds since the epoch), or null. */
  clears_at: number | null;
  cleared_at: number | null;
  incident_id: string | null;
  /** What a diagnosis of it concludes: a fix kind, a cause without a fix, or no proven cause. */
  fix: FixKind | 'none' | 'abstain';
  /** Whether applying the fix clears the signals or they persist (then scale and ConfigMap edits roll back). */
  outcome: 'recover' | 'rollback';
  /** Next moment a follow-up signal is raised while the fault lasts. */
  next_signal_at: number;
}

export interface SignalEvent {
  event_id: string;
  timestamp: string;
  connector: string;
  summary: string;
  severity: string;
  raw: Record<string, unknown>;
  project_id?: string;
}

export interface EvidenceItem {
  ref: string;
  severity: string;
  ts: string;
  source: string;
  summary: string;
  entity: string;
  payload: string;
}

export interface Proposal {
  action_id: FixKind;
  target: string;
  risk: 'low' | 'medium' | 'high';
  blast_radius: string[];
  params: { replicas?: number; config_data?: Record<string, string> };
}

export interface Review {
  plan_hash: string;
  environment: 'production' | 'staging';
  expires_at: number;
  steps: string[];
}

export interface Diagnosis {
  abstain_reason: string;
  problems: string[];
  diagnosis: {
    summary: string;
    root_cause: string;
    causal_path: string[];
    confidence: number;
    cited_evidence_ids: string[];
    abstain_reason?: string;
  };
}

export interface Incident {
  id: string;
  project_id: string;
  title: string;
  status: string;
  opened_at: number;
  updated_at: number;
  entities: string[];
  connectors: string[];
  events: SignalEvent[];
  timeline: { ts: number; kind: string; text: string }[];
  diagnosis?: Diagnosis;
  proposal?: Proposal;
  review?: Review;
  evidence: EvidenceItem[];
  /** Simulation bookkeeping, never sent to clients. */
  _sim: {
    fault_id: string | null;
    /** Real time at which the current phase (diagnosing, executing, verifying, rollback wait) moves on. */
    due_at: number | null;
    verify_step: number;
    executed_at: number | null;
    previous?: Record<string, unknown>;
  };
}

export const CLOSED = new Set(['recovered', 'rolled_back', 'dismissed', 'resolved']);
