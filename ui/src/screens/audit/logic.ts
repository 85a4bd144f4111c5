/** Audit trail helpers: entry presentation and request paths. */

export interface AuditEntry {
  seq: number;
  ts: string;
  kind: string;
  action?: string | null;
  status?: string | null;
  actor?: string;
  summary?: string | null;
  incident_id?: string | null;
  decision?: string | null;
}

export interface AuditResponse {
  entries: AuditEntry[];
  chain: { intact: boolean; broken_at_seq?: number | null };
}

export const AUDIT_KINDS = [
  'action',
  'diagnosis',
  'proposal',
  'approval_requested',
  'approval_decided',
  'execution',
  'verification_step',
  'rollback',
] as const;

export function chipTone(e: AuditEntry): 'red' | 'pink' | 'grey' {
  if (e.kind === 'rollback' || e.status === 'failed') return 'red';
  if (e.kind.startsWith('approval')) return 'pink';
  return 'grey';
}

export function chipText(e: AuditEntry): string {
  return e.action || e.kind;
}

export function whenText(ts: string): string {
  return ts.replace('T', ' ').replace('Z', '');
}

export function detailText(e: AuditEntry): string {
  let text = e.summary || e.incident_id || '';
  if (e.decision) text += ` · ${e.decision}`;
  if (e.status) text += ` · ${e.status}`;
  return text;
}

export function chainText(chain: AuditResponse['chain']): string {
  return chain.intact
    ? 'Hash chain intact — no entry has been altered or removed'
    : `Chain broken at entry ${chain.broken_at_seq}: the ledger was modified`;
}

export function listPath(kind: string): string {
  return kind ? `/api/audit?limit=500&kind=${encodeURIComponent(kind)}` : '/api/audit?limit=500';
}

export function exportPath(kind: string): string {
  return kind ? `/api/audit.csv?kind=${encodeURIComponent(kind)}` : '/api/audit.csv';
}
