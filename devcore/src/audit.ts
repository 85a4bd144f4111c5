import type { Context } from './context.js';
import { canonicalJson, isoTs, nowS, sha256, withoutUserInfo } from './util.js';

/** Kinds of ledger entries, in the order the audit filter offers them. */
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

export interface AuditEntry {
  seq: number;
  ts: string;
  kind: string;
  actor: string;
  action?: string;
  status?: string;
  summary?: string;
  incident_id?: string;
  decision?: string;
  [k: string]: unknown;
  /** Hash of the entry before it ("" for the first entry). */
  prev_hash: string;
  /** SHA-256 of `prev_hash` followed by the canonical JSON of the entry without its two hashes. */
  hash: string;
}

export interface ChainVerdict {
  intact: boolean;
  broken_at_seq: number | null;
}

type Ledgers = Record<string, AuditEntry[]>;

function ledgers(ctx: Context): Ledgers {
  return ctx.store.section<Ledgers>('audit', () => ({}));
}

export function auditEntries(ctx: Context, projectId: string): AuditEntry[] {
  return ledgers(ctx)[projectId] ?? [];
}

function entryHash(prev: string, entry: AuditEntry): string {
  const { hash: _h, prev_hash: _p, ...body } = entry;
  return sha256(prev + canonicalJson(body));
}

/** Appends an entry to the project's hash chain and returns it. */
export function recordAudit(
  ctx: Context,
  projectId: string,
  entry: { kind: string; actor?: string; summary?: string; [k: string]: unknown },
): AuditEntry {
  const all = ledgers(ctx);
  const chain = (all[projectId] ??= []);
  const last = chain[chain.length - 1];
  const clean: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(entry)) {
    // The ledger lasts and is exported: an address's user info (a password) never enters it.
    if (v !== undefined && v !== null && v !== '')
      clean[k] = typeof v === 'string' ? withoutUserInfo(v) : v;
  }
  const e = {
    ...clean,
    seq: (last?.seq ?? 0) + 1,
    ts: typeof entry.ts === 'string' ? entry.ts : isoTs(nowS()),
    kind: entry.kind,
    actor: entry.actor ?? 'tovra',
    prev_hash: last?.hash ?? '',
    hash: '',
  } as AuditEntry;
  e.hash = entryHash(e.prev_hash, e);
  chain.push(e);
  ctx.store.changed();
  return e;
}

/**
 * Walks the chain from its start and recomputes every link. The first entry whose sequence
 * number skips, whose link to its predecessor differs, or whose content no longer matches its
 * hash is where the chain is broken.
 */
export function verifyChain(chain: AuditEntry[]): ChainVerdict {
  let prev = '';
  let expectedSeq = chain[0]?.seq ?? 1;
  for (const e of chain) {
    if (e.seq !== expectedSeq || e.prev_hash !== prev || entryHash(prev, e) !== e.hash) {
      return { intact: false, broken_at_seq: e.seq };
    }
    prev = e.hash;
    expectedSeq = e.seq + 1;
  }
  return { intact: true, broken_at_seq: null };
}

/**
 * Alters the entry with sequence number `seq` in every ledger without re-hashing it, as an
 * intruder editing the state file would. Used by the tampered-ledger scenario.
 */
export function tamperAudit(ctx: Context, seq: number): number {
  let n = 0;
  for (const chain of Object.values(ledgers(ctx))) {
    const e = chain.find((x) => x.seq === seq);
    if (!e) continue;
    e.summary = `${e.summary ?? ''} (edited)`.trim();
    n++;
  }
  if (n) ctx.store.changed();
  return n;
}
