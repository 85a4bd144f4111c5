import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import {
  citedRefs,
  confidenceText,
  detailPanels,
  distinctSignals,
  evidenceBlock,
  evidenceTime,
  lastActivity,
  notDiagnosedText,
  planLine,
  reviewUsable,
  riskTone,
  signalsCell,
  timelineKindLabel,
  timelineNewestFirst,
} from './logic';
import {
  EvidenceItem,
  Incident,
  IncidentEvent,
  ModelDiagnosis,
} from '../../domain/incidents/schema';
import type { IncidentWire } from '../../domain/incidents/types';

const base: IncidentWire = { id: 'inc-1', title: 'API down', status: 'open', opened_at: 0 };
const inc = (extra: Partial<IncidentWire> = {}) => v.parse(Incident, { ...base, ...extra });

describe('signals', () => {
  it('lists newest first and keeps one row per event key', () => {
    const events = [
      { event_id: 'e1', summary: 'first', timestamp: '2025-01-01T00:00:00Z' },
      { event_id: '', summary: 'no id', timestamp: '2025-01-01T00:01:00Z' },
      { event_id: 'e1', summary: 'first again', timestamp: '2025-01-01T00:02:00Z' },
      { event_id: '', summary: 'no id', timestamp: '2025-01-01T00:01:00Z' },
      { event_id: '', summary: 'no id', timestamp: '2025-01-01T00:03:00Z' },
    ];
    const parsed = v.parse(v.array(IncidentEvent), events);
    expect(distinctSignals(parsed).map((e) => e.summary)).toEqual([
      'no id',
      'no id',
      'first again',
    ]);
    expect(distinctSignals(parsed).map((e) => e.timestamp)).toEqual([
      '2025-01-01T00:03:00Z',
      '2025-01-01T00:01:00Z',
      '2025-01-01T00:02:00Z',
    ]);
    expect(distinctSignals(undefined)).toEqual([]);
  });

  it('reverses the timeline without touching the record', () => {
    const timeline = [
      { ts: 1, kind: 'open', text: 'a' },
      { ts: 2, kind: 'recovered', text: 'b' },
    ];
    expect(timelineNewestFirst(timeline).map((t) => t.ts)).toEqual([2, 1]);
    expect(timeline[0]!.ts).toBe(1);
  });

  it.each([
    ['rolled_back', 'Rolled back'],
    ['awaiting_approval', 'Awaiting approval'],
    ['plan_frozen_now', 'Plan frozen_now'],
  ])('timeline kind %s reads "%s"', (kind, label) => {
    expect(timelineKindLabel(kind)).toBe(label);
  });
});

describe('list row texts', () => {
  it.each([
    [{ events: [{}, {}], connectors: ['github', 'k8s'] }, '2 from github, k8s'],
    [{ events: [], connectors: [] }, '0 from —'],
    [{}, '0 from —'],
  ])('signals cell %#', (extra, text) => {
    expect(signalsCell(inc(extra))).toBe(text);
  });

  it('cuts the last timeline text to 80 characters and falls back to its kind', () => {
    const long = 'x'.repeat(100);
    expect(lastActivity(inc({ timeline: [{ ts: 1, kind: 'open', text: long }] }))).toHaveLength(80);
    expect(
      lastActivity(
        inc({
          timeline: [
            { ts: 1, kind: 'a', text: 'old' },
            { ts: 2, kind: 'stalled', text: '' },
          ],
        }),
      ),
    ).toBe('stalled');
  });
});

describe('detail texts', () => {
  it.each([
    [1, 'Tovra has 1 signal for this incident'],
    [3, 'Tovra has 3 signals for this incident'],
  ])('%i signals', (n, start) => {
    expect(notDiagnosedText(n).startsWith(start)).toBe(true);
  });

  it.each([
    [0.876, 'confidence 88%'],
    [1, 'confidence 100%'],
    [0.004, 'confidence 0%'],
  ])('confidence %f', (c, text) => {
    expect(confidenceText(c)).toBe(text);
  });

  it('cites each ref once in first-cited order', () => {
    expect(citedRefs(v.parse(ModelDiagnosis, { cited_evidence_ids: ['E2', 'E1', 'E2'] }))).toEqual([
      'E2',
      'E1',
    ]);
    expect(citedRefs(undefined)).toEqual([]);
  });

  it.each([
    ['low', 'green'],
    ['high', 'red'],
    ['medium', 'amber'],
    ['unheard-of', 'amber'],
  ])('risk %s is %s', (risk, tone) => {
    expect(riskTone(risk)).toBe(tone);
  });

  it('takes the time of day from an ISO time and shows the payload or its absence', () => {
    expect(evidenceTime('2025-03-04T10:11:12.345Z')).toBe('10:11:12');
    const item = (payload: string) => v.parse(EvidenceItem, { ref: 'E1', entity: 'api', payload });
    expect(evidenceBlock(item(''))).toBe('api\n(no payload)');
    expect(evidenceBlock(item('{"a":1}'))).toBe('api\n{"a":1}');
  });

  it('adds the restore promise only for actions the core rolls back', () => {
    const review = {
      plan_hash: 'abcdef0123456789ffff',
      environment: 'staging',
      expires_at: 0,
      steps: [],
    };
    expect(planLine(review, 'scale')).toMatch(
      /^Plan abcdef0123456789… · staging · expires .+ · if the signals do not clear within 5 minutes Tovra restores the previous state$/,
    );
    expect(planLine(review, 'restart-pod')).not.toContain('restores');
  });
});

describe('review usability', () => {
  const review = { plan_hash: 'h', environment: 'production', expires_at: 1000, steps: [] };
  it.each([
    [999_999, true],
    [1_000_000, true],
    [1_000_001, false],
  ])('at %i ms → %s', (now, usable) => {
    expect(reviewUsable(review, now)).toBe(usable);
  });
  it('is unusable without a review', () => {
    expect(reviewUsable(undefined, 0)).toBe(false);
    expect(reviewUsable(null, 0)).toBe(false);
  });
});

describe('detail panels', () => {
  const model = { summary: 's', root_cause: 'r', confidence: 0.5 };
  const proposal = { action_id: 'scale', target: 'deploy/api', risk: 'low' };
  it.each<[string, Partial<IncidentWire>, string[]]>([
    ['open, undiagnosed', { status: 'open' }, ['notDiagnosed']],
    [
      'open with an earlier diagnosis',
      { status: 'open', diagnosis: { diagnosis: model } },
      ['diagnosis'],
    ],
    ['diagnosing', { status: 'diagnosing' }, ['diagnosing']],
    [
      'diagnosed without fix',
      { status: 'diagnosed', diagnosis: { diagnosis: model } },
      ['diagnosis', 'noFix'],
    ],
    [
      'awaiting approval',
      { status: 'awaiting_approval', diagnosis: { diagnosis: model }, proposal },
      ['diagnosis', 'plan'],
    ],
    [
      'executing keeps no plan panel',
      { status: 'executing', diagnosis: { diagnosis: model }, proposal },
      ['diagnosis'],
    ],
    [
      'abstained, no model',
      { status: 'abstained', diagnosis: { abstain_reason: 'thin' } },
      ['abstained'],
    ],
    [
      'abstained with a model result',
      { status: 'abstained', diagnosis: { diagnosis: model } },
      ['diagnosis', 'abstained'],
    ],
    [
      'model abstained',
      { status: 'diagnosed', diagnosis: { diagnosis: { abstain_reason: 'x' } } },
      ['abstained', 'noFix'],
    ],
    ['evidence present', { status: 'recovered', evidence: [] }, ['evidence']],
  ])('%s', (_name, extra, shown) => {
    const panels = detailPanels(inc(extra));
    expect(
      Object.entries(panels)
        .filter(([, v]) => v)
        .map(([k]) => k),
    ).toEqual(shown);
  });
});
