import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { IncidentAnswer } from '../../../domain/incidents/schema';
import type { IncidentWire } from '../../../domain/incidents/types';
import { HASH, OPENED, recoveredEntries, recoveredIncident } from './fixture';
import { reportMarkdown } from './markdown';
import {
  ReportAuditResponse,
  buildReport,
  decisionLine,
  spanRows,
  verdictLines,
  type AuditRead,
  type IncidentReportModel,
} from './model';

const MADE_AT = (OPENED + 3600) * 1000;
const READ_AT = MADE_AT - 500;

function report(
  incident: IncidentWire,
  audit: { entries: unknown[]; chain: unknown } | { error: string },
): IncidentReportModel {
  const read: AuditRead =
    'error' in audit
      ? { ok: false, error: audit.error }
      : { ok: true, answer: v.parse(ReportAuditResponse, audit), readAt: READ_AT };
  return buildReport({
    incident: v.parse(IncidentAnswer, { incident }).incident,
    audit: read,
    projectName: 'Acme storefront',
    madeAt: MADE_AT,
  });
}

const intact = { intact: true, broken_at_seq: null };

/** What a reader of the report is told, section by section. */
function facts(m: IncidentReportModel) {
  return {
    open: m.open,
    span: Object.fromEntries(spanRows(m)),
    diagnosis:
      m.diagnosis.kind === 'missing'
        ? m.diagnosis.text
        : {
            summary: m.diagnosis.model?.summary,
            abstained: m.diagnosis.abstained?.reason,
            cited: m.diagnosis.cited.map((c) => `${c.ref}${c.item ? '' : ' (missing)'}`),
          },
    plan:
      m.plan.kind === 'missing'
        ? m.plan.text
        : {
            hash: m.plan.review.plan_hash,
            steps: m.plan.review.steps.length,
            decision: m.plan.decision ? decisionLine(m.plan.decision) : undefined,
          },
    outcome: [m.outcomeText, ...m.outcome.map((e) => `${e.seq} ${e.kind}`)],
    audit:
      m.audit.kind === 'missing'
        ? m.audit.text
        : { seqs: m.audit.entries.map((e) => e.seq), verdict: verdictLines(m.audit) },
  };
}

const approved = 'Approved by operator on 2025-01-02 10:07:00 UTC (audit entry 18)';

describe('incident report model', () => {
  it.each<{
    name: string;
    incident: () => IncidentWire;
    audit: () => { entries: unknown[]; chain: unknown } | { error: string };
    expected: Partial<ReturnType<typeof facts>>;
  }>([
    {
      name: 'recovered',
      incident: recoveredIncident,
      audit: () => ({ entries: recoveredEntries(), chain: intact }),
      expected: {
        open: false,
        span: {
          'Client project': 'Acme storefront',
          Incident: 'INC-1041',
          Status: 'recovered',
          Opened: '2025-01-02 10:00:00 UTC',
          Recovered: '2025-01-02 10:12:05 UTC',
          Duration: '12 min 05 s',
        },
        diagnosis: {
          summary: 'Too few replicas for the load',
          abstained: undefined,
          cited: ['E1', 'E2', 'E9 (missing)'],
        },
        // The refused decision (17) names no plan and changed nothing: the approval is 18.
        plan: { hash: HASH, steps: 2, decision: approved },
        outcome: [
          'Recovered: the fix was executed and verification found the signals gone.',
          '19 execution',
          '20 verification_step',
        ],
        // Oldest first, without the other incident's entry 15.
        audit: {
          seqs: [13, 14, 16, 17, 18, 19, 20],
          verdict: ['Hash chain intact — no entry has been altered or removed'],
        },
      },
    },
    {
      name: 'rolled back, the chain broken at one of its entries',
      incident: () => ({
        ...recoveredIncident(),
        status: 'rolled_back',
        timeline: [
          ...recoveredIncident().timeline!.slice(0, 5),
          { ts: OPENED + 900, kind: 'rolled_back', text: 'The previous state was restored' },
        ],
      }),
      audit: () => ({
        entries: [
          {
            seq: 21,
            ts: '2025-01-02T10:15:00Z',
            kind: 'rollback',
            actor: 'executor',
            action: 'scale',
            incident_id: 'INC-1041',
            summary: 'Scaled back to 3 replicas',
          },
          ...recoveredEntries(),
        ],
        chain: { intact: false, broken_at_seq: 19 },
      }),
      expected: {
        span: {
          'Client project': 'Acme storefront',
          Incident: 'INC-1041',
          Status: 'rolled back',
          Opened: '2025-01-02 10:00:00 UTC',
          'Rolled back': '2025-01-02 10:15:00 UTC',
          Duration: '15 min 00 s',
        },
        outcome: [
          'Rolled back: the signals did not clear, so the previous state was restored.',
          '19 execution',
          '20 verification_step',
          '21 rollback',
        ],
        audit: {
          seqs: [13, 14, 16, 17, 18, 19, 20, 21],
          verdict: [
            'Chain broken at entry 19: the ledger was modified',
            "Entry 19 is one of this incident's entries.",
          ],
        },
      },
    },
    {
      name: 'abstained diagnosis, the chain broken elsewhere',
      incident: () => ({
        ...recoveredIncident(),
        status: 'abstained',
        timeline: recoveredIncident().timeline!.slice(0, 2),
        diagnosis: {
          abstain_reason: 'Origin or CDN: nothing separates them.',
          problems: ['No origin logs cover the window.'],
          diagnosis: {
            summary: '',
            confidence: 0.31,
            cited_evidence_ids: ['E2'],
            abstain_reason: 'Origin or CDN: nothing separates them.',
          },
        },
        proposal: null,
        review: null,
      }),
      audit: () => ({
        entries: recoveredEntries().slice(-1),
        chain: { intact: false, broken_at_seq: 15 },
      }),
      expected: {
        open: true,
        diagnosis: {
          summary: undefined,
          abstained: 'Origin or CDN: nothing separates them.',
          cited: ['E2'],
        },
        plan: 'Missing: Tovra proposed no fix for this incident.',
        outcome: ['No fix was executed.'],
        audit: {
          seqs: [13],
          verdict: [
            'Chain broken at entry 15: the ledger was modified',
            "Entry 15 is not one of this incident's entries listed here.",
          ],
        },
      },
    },
    {
      name: 'diagnosed without a plan',
      incident: () => ({
        ...recoveredIncident(),
        status: 'diagnosed',
        proposal: null,
        review: null,
      }),
      audit: () => ({ entries: recoveredEntries().slice(-2), chain: intact }),
      expected: {
        open: true,
        plan: 'Missing: Tovra proposed no fix for this incident.',
        outcome: ['No fix was executed.'],
      },
    },
    {
      name: 'a proposal that was never frozen',
      incident: () => ({ ...recoveredIncident(), status: 'awaiting_approval', review: null }),
      audit: () => ({ entries: [], chain: intact }),
      expected: {
        plan: 'Missing: the proposed fix has no frozen plan; nothing was approved on it.',
        audit: { seqs: [], verdict: ['Hash chain intact — no entry has been altered or removed'] },
      },
    },
    {
      name: 'still open and never diagnosed',
      incident: () => ({
        ...recoveredIncident(),
        status: 'open',
        timeline: recoveredIncident().timeline!.slice(0, 1),
        diagnosis: null,
        proposal: null,
        review: null,
        evidence: null,
      }),
      audit: () => ({ entries: recoveredEntries().slice(-1), chain: intact }),
      expected: {
        open: true,
        span: {
          'Client project': 'Acme storefront',
          Incident: 'INC-1041',
          Status: 'open',
          Opened: '2025-01-02 10:00:00 UTC',
          Closed: 'Not yet: still open when this report was made',
          'Open for': '1 h 00 min 00 s so far',
        },
        diagnosis: 'Missing: this incident has no diagnosis.',
        plan: 'Missing: Tovra proposed no fix for this incident.',
      },
    },
    {
      name: 'missing entries: no audit trail and no closing entry in the timeline',
      incident: () => ({
        ...recoveredIncident(),
        timeline: recoveredIncident().timeline!.slice(0, 5),
      }),
      audit: () => ({ error: 'Could not reach the Tovra core' }),
      expected: {
        span: {
          'Client project': 'Acme storefront',
          Incident: 'INC-1041',
          Status: 'recovered',
          Opened: '2025-01-02 10:00:00 UTC',
          Recovered: 'Missing: the timeline has no recovered entry.',
          Duration: 'Missing: the closing time is unknown.',
        },
        plan: { hash: HASH, steps: 2, decision: undefined },
        outcome: ['Recovered: the fix was executed and verification found the signals gone.'],
        audit: 'Missing: the audit trail could not be read (Could not reach the Tovra core).',
      },
    },
  ])('$name', ({ incident, audit, expected }) => {
    expect(facts(report(incident(), audit()))).toMatchObject(expected);
  });

  it('does not take a decision on another plan for this one', () => {
    const entries = recoveredEntries().map((e) =>
      e.seq === 18 ? { ...e, plan_hash: 'another-plan' } : e,
    );
    const m = report(recoveredIncident(), { entries, chain: intact });
    expect(m.plan.kind === 'frozen' && m.plan.decision).toBe(undefined);
  });

  it('warns that older entries may be missing when the core returned a full list', () => {
    const entries = Array.from({ length: 500 }, (_, i) => ({
      seq: 600 - i,
      ts: '2025-01-02T11:00:00Z',
      kind: 'action',
      actor: 'tovra',
      incident_id: i === 0 ? 'INC-1041' : 'INC-1',
    }));
    const m = report(recoveredIncident(), { entries, chain: intact });
    expect(m.audit.kind === 'read' && m.audit.mayBeIncomplete).toBe(true);
    expect(reportMarkdown(m)).toContain('older entries of this incident may not be listed');
  });
});

describe('incident report as Markdown', () => {
  it('writes the recovered incident whole, with core text escaped', () => {
    const m = report(recoveredIncident(), { entries: recoveredEntries(), chain: intact });
    expect(reportMarkdown(m)).toBe(RECOVERED_MD);
  });

  it('puts the open notice at the top of an open incident', () => {
    const m = report(
      { ...recoveredIncident(), status: 'awaiting_approval' },
      { entries: [], chain: intact },
    );
    const md = reportMarkdown(m);
    expect(md.split('\n\n').slice(0, 2)).toEqual([
      '# cart-api crash-looping in shop',
      '> **This incident is still open (awaiting approval): this report shows it as it stood on 2025-01-02 11:00:00 UTC and is not its final account.**',
    ]);
  });

  it('keeps hostile text from making markup or breaking out of tables and fences', () => {
    const hostile = recoveredIncident();
    hostile.title = '# <img src=x onerror=alert(1)> [click](javascript:alert(1))';
    hostile.review!.steps = ['a | b\n| c | d |', '<script>x</script>'];
    hostile.evidence![0]!.payload = '````\nbreak out?\n````';
    const md = reportMarkdown(report(hostile, { entries: [], chain: intact }));
    expect(
      md.startsWith('# \\# \\<img src=x onerror=alert(1)\\> \\[click\\](javascript:alert(1))\n'),
    ).toBe(true);
    expect(md).toContain('| 1 | a \\| b<br>\\| c \\| d \\| |');
    expect(md).toContain('| 2 | \\<script\\>x\\</script\\> |');
    expect(md).toContain('`````text\n````\nbreak out?\n````\n`````');
  });
});

const RECOVERED_MD = `# cart-api crash-looping in shop

Incident report made on 2025-01-02 11:00:00 UTC. All times are UTC.

- **Client project:** Acme storefront
- **Incident:** INC-1041
- **Status:** recovered
- **Opened:** 2025-01-02 10:00:00 UTC
- **Recovered:** 2025-01-02 10:12:05 UTC
- **Duration:** 12 min 05 s

## Timeline

- 2025-01-02 10:00:00 UTC — **Opened** — Opened from 1 correlated signal
- 2025-01-02 10:01:00 UTC — **Diagnosing** — Diagnosis requested
- 2025-01-02 10:02:00 UTC — **Proposed** — Proposed scale on deployment/shop/cart-api
- 2025-01-02 10:05:00 UTC — **Plan frozen** — Plan frozen for review (production)
- 2025-01-02 10:07:00 UTC — **Executing** — Executing scale
- 2025-01-02 10:12:05 UTC — **Recovered** — Verified by re-probe: the signals have cleared

## Diagnosis

**Too few replicas for the load**

Root cause: The HPA is pinned at 3 replicas at 92% CPU \\| requests queue

Causal path: traffic peak → HPA at max

Confidence: 74%

### Cited evidence

- \`E1\` · critical · kubernetes · 2025-01-02T10:00:00Z

> Pods in \\<b\\>CrashLoopBackOff\\</b\\>

Entity: kubernetes:shop/cart-api

\`\`\`\`text
reason: OOMKilled
\`\`\`
not a fence end
\`\`\`\`

- \`E2\` · warning · probe · 2025-01-02T10:00:30Z

> p95 at 2.4 s

(no payload)

- \`E9\`: missing: the evidence catalog has no item with this ref.

## Plan

- **Action:** scale
- **Target:** deployment/shop/cart-api
- **Risk:** medium
- **Blast radius:** hpa/cart-api

| # | Step |
| --- | --- |
| 1 | Scale deployment/shop/cart-api to 5 replicas |
| 2 | Re-probe \\| watch the signals<br>for 5 minutes |

- **Plan hash:** \`${HASH}\`
- **Environment:** production
- **Expires:** 2025-01-02 10:20:00 UTC
- **Decision:** ${approved}

## Execution and verification

Recovered: the fix was executed and verification found the signals gone.

| # | When | What | Who | Summary | Result |
| --- | --- | --- | --- | --- | --- |
| 19 | 2025-01-02 10:08:00 UTC | scale | executor | Scaled deployment/shop/cart-api from 3 to 5 replicas | succeeded |
| 20 | 2025-01-02 10:12:00 UTC | verification\\_step | verifier | Re-probe 1 of 1: the signals are gone | passed |

## Audit entries

| # | When | What | Who | Summary | Decision |
| --- | --- | --- | --- | --- | --- |
| 13 | 2025-01-02 10:00:00 UTC | incident.open | correlator | Opened INC-1041: cart-api crash-looping in shop | |
| 14 | 2025-01-02 10:02:00 UTC | scale | model | Proposed scale on deployment/shop/cart-api (medium risk) | |
| 16 | 2025-01-02 10:05:00 UTC | scale | operator | Plan 9f2c4e1a7b3d5f60… frozen for review in production | |
| 17 | 2025-01-02 10:06:00 UTC | approval\\_decided | operator | The frozen plan has expired. | refused · failed |
| 18 | 2025-01-02 10:07:00 UTC | scale | operator | Plan 9f2c4e1a7b3d5f60… approved | approved |
| 19 | 2025-01-02 10:08:00 UTC | scale | executor | Scaled deployment/shop/cart-api from 3 to 5 replicas | succeeded |
| 20 | 2025-01-02 10:12:00 UTC | verification\\_step | verifier | Re-probe 1 of 1: the signals are gone | passed |

**Ledger chain verdict** (read on 2025-01-02 10:59:59 UTC): Hash chain intact — no entry has been altered or removed
`;
