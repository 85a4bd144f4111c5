/** Audit trail helpers: the answer's schema, entry presentation and request paths. */
import * as v from 'valibot';
import { bool, list, num, openEnum, optNum, optText, text } from '../../core/schema';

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

export const AuditEntry = v.object({
  seq: num,
  ts: text,
  kind: openEnum(AUDIT_KINDS),
  action: optText,
  status: optText,
  actor: optText,
  summary: optText,
  incident_id: optText,
  decision: optText,
});
export type AuditEntry = v.InferOutput<typeof AuditEntry>;

export const ChainVerdict = v.object({ intact: bool, broken_at_seq: optNum() });
export type ChainVerdict = v.InferOutput<typeof ChainVerdict>;

export const AuditResponse = v.object({ entries: list(AuditEntry), chain: ChainVerdict });
export type AuditResponse = v.InferOutput<typeof AuditResponse>;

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

export function chainText(chain: ChainVerdict): string {
  if (chain.intact) return 'Hash chain intact — no entry has been altered or removed';
  return chain.broken_at_seq === undefined
    ? 'Chain broken: the ledger was modified'
    : `Chain broken at entry ${chain.broken_at_seq}: the ledger was modified`;
}

export function listPath(kind: string): string {
  return kind ? `/api/audit?limit=500&kind=${encodeURIComponent(kind)}` : '/api/audit?limit=500';
}

export function exportPath(kind: string): string {
  return kind ? `/api/audit.csv?kind=${encodeURIComponent(kind)}` : '/api/audit.csv';
}
