import type { Context } from '../context.js';
import { AUDIT_KINDS, auditEntries, verifyChain, type AuditEntry } from '../audit.js';
import { requireProject } from '../projects.js';
import { HttpError, json, type Req } from '../router.js';
import { withoutUserInfoDeep } from '../util.js';

function readFilter(req: Req, defaultLimit: number) {
  const kind = req.query.get('kind') || undefined;
  if (kind !== undefined && !(AUDIT_KINDS as readonly string[]).includes(kind)) {
    throw new HttpError(422, `kind: Input should be one of ${AUDIT_KINDS.join(', ')}`, [
      {
        loc: ['query', 'kind'],
        msg: `Input should be one of ${AUDIT_KINDS.join(', ')}`,
        type: 'enum',
      },
    ]);
  }
  const limit = Number(req.query.get('limit') ?? defaultLimit);
  if (!Number.isInteger(limit) || limit < 1 || limit > 10000) {
    throw new HttpError(422, 'limit: Input should be a whole number from 1 to 10000', [
      {
        loc: ['query', 'limit'],
        msg: 'Input should be a whole number from 1 to 10000',
        type: 'int_parsing',
      },
    ]);
  }
  return { kind, limit };
}

/**
 * The newest entries first, of one kind when asked. Entries written by earlier versions may
 * hold an address's user info; it is left out of the answer (the chain is verified as stored).
 */
function select(chain: AuditEntry[], kind: string | undefined, limit: number): AuditEntry[] {
  const out: AuditEntry[] = [];
  for (let i = chain.length - 1; i >= 0 && out.length < limit; i--) {
    if (!kind || chain[i]!.kind === kind) out.push(withoutUserInfoDeep(chain[i]!));
  }
  return out;
}

const CSV_COLUMNS = [
  'seq',
  'ts',
  'kind',
  'action',
  'status',
  'actor',
  'summary',
  'incident_id',
  'decision',
  'hash',
] as const;

/** One CSV cell; a leading formula character is defused so a spreadsheet shows it as text. */
function cell(v: unknown): string {
  let s = v === undefined || v === null ? '' : String(v);
  if (/^[=+\-@\t\r]/.test(s)) s = `'${s}`;
  return /[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

export function registerAudit(ctx: Context): void {
  const { router } = ctx;

  router.get('/api/audit', (req) => {
    const project = requireProject(ctx, req);
    const { kind, limit } = readFilter(req, 500);
    const chain = auditEntries(ctx, project.id);
    return { entries: select(chain, kind, limit), chain: verifyChain(chain) };
  });

  router.get('/api/audit.csv', (req) => {
    const project = requireProject(ctx, req);
    const { kind, limit } = readFilter(req, 10000);
    const rows = select(auditEntries(ctx, project.id), kind, limit);
    const text =
      [
        CSV_COLUMNS.join(','),
        ...rows.map((e) => CSV_COLUMNS.map((c) => cell(e[c])).join(',')),
      ].join('\r\n') + '\r\n';
    return json(text, 200, {
      'Content-Type': 'text/csv; charset=utf-8',
      'Content-Disposition': 'attachment; filename="tovra-audit.csv"',
    });
  });
}
