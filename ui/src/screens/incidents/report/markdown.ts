/**
 * The report as Markdown, for pasting into a ticket or a mail. Core text is escaped so that it
 * reads as the core wrote it: it can neither add markup (HTML, links, emphasis) nor break a table.
 */
import { chipText } from '../../audit/logic';
import { timelineKindLabel } from '../logic';
import {
  auditTime,
  decisionLine,
  openNotice,
  spanRows,
  utcTime,
  verdictLines,
  type CitedEvidence,
  type IncidentReportModel,
  type ReportAuditEntry,
} from './model';

// Characters that make Markdown of inline text; "&" starts entities, "<" raw HTML.
const INLINE_ACTIVE = /[\\`*_[\]<>|~&!]/g;

/** Core text as one line of plain Markdown text. */
export function mdText(text: string): string {
  const flat = text.replace(/\r\n?|\n/g, ' ');
  let out = flat.replace(INLINE_ACTIVE, (c) => `\\${c}`);
  // What would open a heading, list, quote or rule at the start of a line.
  out = out.replace(/^(\s*)([#+\-=>])/, '$1\\$2').replace(/^(\s*\d+)([.)])/, '$1\\$2');
  return out;
}

/** Core text in a table cell: line breaks kept as <br>, pipes escaped. */
export function mdCell(text: string): string {
  return text
    .split(/\r\n?|\n/)
    .map((line) => mdText(line))
    .join('<br>');
}

/** A code span that no backtick in the text can close early. */
export function mdCode(text: string): string {
  const flat = text.replace(/\r\n?|\n/g, ' ');
  const longest = Math.max(0, ...(flat.match(/`+/g) ?? []).map((r) => r.length));
  const fence = '`'.repeat(longest + 1);
  const pad = flat.startsWith('`') || flat.endsWith('`') ? ' ' : '';
  return `${fence}${pad}${flat}${pad}${fence}`;
}

/** A fenced block longer than any backtick run inside, so the text cannot end it. */
export function mdFence(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return `${fence}text\n${text}\n${fence}`;
}

function table(head: string[], rows: string[][]): string {
  const line = (cells: string[]) => `|${cells.map((c) => (c ? ` ${c} ` : ' ')).join('|')}|`;
  return [line(head), line(head.map(() => '---')), ...rows.map(line)].join('\n');
}

function quote(text: string): string {
  return text
    .split(/\r\n?|\n/)
    .map((l) => `> ${mdText(l)}`)
    .join('\n');
}

function evidenceMd(c: CitedEvidence): string {
  if (!c.item)
    return `- ${mdCode(c.ref)}: missing: the evidence catalog has no item with this ref.`;
  const it = c.item;
  const head = [mdCode(it.ref), it.severity, it.source, it.ts]
    .filter((p) => p)
    .map((p, i) => (i === 0 ? p : mdText(p!)))
    .join(' · ');
  const parts = [`- ${head}`, '', quote(it.summary || '(no summary)')];
  if (it.entity) parts.push('', `Entity: ${mdText(it.entity)}`);
  parts.push('', it.payload ? mdFence(it.payload) : '(no payload)');
  return parts.join('\n');
}

function entryRow(e: ReportAuditEntry): string[] {
  return [
    String(e.seq),
    mdCell(auditTime(e.ts)),
    mdCell(chipText(e)),
    mdCell(e.actor),
    mdCell(e.summary),
    mdCell([e.decision, e.status].filter((p) => p).join(' · ')),
  ];
}

export function reportMarkdown(m: IncidentReportModel): string {
  const out: string[] = [];
  const push = (...blocks: string[]) => out.push(...blocks);

  push(`# ${mdText(m.title)}`);
  if (m.open) push(`> **${mdText(openNotice(m))}**`);
  push(`Incident report made on ${utcTime(m.madeAt / 1000)}. All times are UTC.`);
  push(
    spanRows(m)
      .map(([k, v]) => `- **${k}:** ${mdText(v)}`)
      .join('\n'),
  );

  push('## Timeline');
  push(
    m.timeline.length === 0
      ? 'Missing: the incident has no timeline entries.'
      : m.timeline
          .map(
            (t) =>
              `- ${utcTime(t.ts)} — **${mdText(timelineKindLabel(t.kind))}**` +
              (t.text ? ` — ${mdText(t.text)}` : ''),
          )
          .join('\n'),
  );

  push('## Diagnosis');
  const d = m.diagnosis;
  if (d.kind === 'missing') {
    push(mdText(d.text));
  } else {
    if (d.model) {
      const md = d.model;
      push(
        [
          `**${mdText(md.summary || 'Missing: no summary.')}**`,
          '',
          `Root cause: ${mdText(md.root_cause || 'Missing: no root cause.')}`,
          '',
          `Causal path: ${md.causal_path.length ? md.causal_path.map(mdText).join(' → ') : 'Missing.'}`,
          '',
          `Confidence: ${md.confidence === undefined ? 'Missing.' : `${Math.round(md.confidence * 100)}%`}`,
        ].join('\n'),
      );
    }
    if (d.abstained) {
      push(`**Tovra abstained:** ${mdText(d.abstained.reason)}`);
      if (d.abstained.problems.length) {
        push(d.abstained.problems.map((p) => `- ${mdText(p)}`).join('\n'));
      }
    }
    push('### Cited evidence');
    push(
      d.cited.length === 0
        ? 'The diagnosis cites no evidence.'
        : d.cited.map(evidenceMd).join('\n\n'),
    );
  }

  push('## Plan');
  const p = m.plan;
  if (p.proposal) {
    const pr = p.proposal;
    push(
      [
        `- **Action:** ${mdText(pr.action_id)}`,
        `- **Target:** ${mdText(pr.target)}`,
        `- **Risk:** ${pr.risk ? mdText(pr.risk) : 'Missing.'}`,
        `- **Blast radius:** ${pr.blast_radius.length ? mdText(pr.blast_radius.join(', ')) : 'only the target'}`,
      ].join('\n'),
    );
  }
  if (p.kind === 'missing') {
    push(mdText(p.text));
  } else {
    push(
      table(
        ['#', 'Step'],
        p.review.steps.map((s, i) => [String(i + 1), mdCell(s)]),
      ),
    );
    push(
      [
        `- **Plan hash:** ${mdCode(p.review.plan_hash)}`,
        `- **Environment:** ${mdText(p.review.environment)}`,
        `- **Expires:** ${utcTime(p.review.expires_at)}`,
        `- **Decision:** ${
          p.decision
            ? mdText(decisionLine(p.decision))
            : m.audit.kind === 'read'
              ? 'Missing: no decision on this plan is among the audit entries read.'
              : 'Missing: the audit trail could not be read.'
        }`,
      ].join('\n'),
    );
  }

  push('## Execution and verification');
  push(mdText(m.outcomeText));
  if (m.outcome.length) {
    push(table(['#', 'When', 'What', 'Who', 'Summary', 'Result'], m.outcome.map(entryRow)));
  }

  push('## Audit entries');
  const a = m.audit;
  if (a.kind === 'missing') {
    push(mdText(a.text));
  } else {
    push(
      a.entries.length === 0
        ? 'Missing: no audit entry of this incident is among the entries the core returned.'
        : table(['#', 'When', 'What', 'Who', 'Summary', 'Decision'], a.entries.map(entryRow)),
    );
    if (a.mayBeIncomplete) {
      push(
        'The core returned only its newest entries; older entries of this incident may not be listed.',
      );
    }
    push(
      `**Ledger chain verdict** (read on ${utcTime(a.readAt / 1000)}): ` +
        verdictLines(a).map(mdText).join(' '),
    );
  }
  return out.join('\n\n') + '\n';
}
