import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import {
  AuditEntry,
  chainText,
  chipText,
  chipTone,
  detailText,
  exportPath,
  listPath,
  whenText,
} from './logic';

type Wire = v.InferInput<typeof AuditEntry>;
const entry = (extra: Partial<Wire>) =>
  v.parse(AuditEntry, { seq: 1, ts: '', kind: 'action', actor: 'tovra', ...extra });

describe('audit entries', () => {
  it.each<[Partial<Wire>, string, string]>([
    [{ kind: 'approval_decided', decision: 'approved' }, 'pink', 'approval_decided'],
    [{ kind: 'approval_requested', action: 'plan.freeze' }, 'pink', 'plan.freeze'],
    [{ kind: 'rollback' }, 'red', 'rollback'],
    [{ kind: 'approval_decided', status: 'failed' }, 'red', 'approval_decided'],
    [{ kind: 'execution', status: 'failed', action: 'scale' }, 'red', 'scale'],
    [{ kind: 'execution', status: 'ok' }, 'grey', 'execution'],
    [{ kind: 'diagnosis', action: '' }, 'grey', 'diagnosis'],
  ])('%o → %s chip "%s"', (extra, tone, text) => {
    const e = entry(extra);
    expect(chipTone(e)).toBe(tone);
    expect(chipText(e)).toBe(text);
  });

  it.each<[Partial<AuditEntry>, string]>([
    [{ summary: 'Scaled api', incident_id: 'inc-1' }, 'Scaled api'],
    [{ incident_id: 'inc-1' }, 'inc-1'],
    [{}, ''],
    [{ summary: 'Plan decided', decision: 'approved' }, 'Plan decided · approved'],
    [{ incident_id: 'inc-2', decision: 'denied', status: 'failed' }, 'inc-2 · denied · failed'],
    [{ status: 'ok' }, ' · ok'],
  ])('detail of %o', (extra, text) => {
    expect(detailText(entry(extra))).toBe(text);
  });

  it('shows the time without its T and Z', () => {
    expect(whenText('2025-06-01T12:30:45.123Z')).toBe('2025-06-01 12:30:45.123');
  });

  it.each([
    [{ intact: true }, 'Hash chain intact — no entry has been altered or removed'],
    [{ intact: false, broken_at_seq: 42 }, 'Chain broken at entry 42: the ledger was modified'],
  ])('chain verdict %o', (chain, text) => {
    expect(chainText(chain)).toBe(text);
  });

  it('filters both the list and the export by kind', () => {
    expect(listPath('')).toBe('/api/audit?limit=500');
    expect(listPath('rollback')).toBe('/api/audit?limit=500&kind=rollback');
    expect(exportPath('')).toBe('/api/audit.csv');
    expect(exportPath('rollback')).toBe('/api/audit.csv?kind=rollback');
  });
});
