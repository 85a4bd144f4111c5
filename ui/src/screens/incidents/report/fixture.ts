/** A recorded incident and its audit entries, as a core answered them, for the report's tests. */
import type { IncidentWire } from '../../../domain/incidents/types';

export const OPENED = 1_735_812_000; // 2025-01-02 10:00:00 UTC
export const HASH = '9f2c4e1a7b3d5f60a1b2c3d4e5f60718293a4b5c6d7e8f90aabbccddeeff0011';

/** A crash-looping service fixed by scaling, verified and recovered. */
export function recoveredIncident(): IncidentWire {
  return {
    id: 'INC-1041',
    title: 'cart-api crash-looping in shop',
    status: 'recovered',
    opened_at: OPENED,
    updated_at: OPENED + 725,
    entities: ['kubernetes:shop/cart-api'],
    connectors: ['kubernetes'],
    events: [
      {
        event_id: 'evt_1',
        timestamp: '2025-01-02T10:00:00Z',
        connector: 'kubernetes',
        summary: 'cart-api pods in CrashLoopBackOff',
        severity: 'critical',
      },
    ],
    timeline: [
      { ts: OPENED, kind: 'opened', text: 'Opened from 1 correlated signal' },
      { ts: OPENED + 60, kind: 'diagnosing', text: 'Diagnosis requested' },
      { ts: OPENED + 120, kind: 'proposed', text: 'Proposed scale on deployment/shop/cart-api' },
      { ts: OPENED + 300, kind: 'plan_frozen', text: 'Plan frozen for review (production)' },
      { ts: OPENED + 420, kind: 'executing', text: 'Executing scale' },
      {
        ts: OPENED + 725,
        kind: 'recovered',
        text: 'Verified by re-probe: the signals have cleared',
      },
    ],
    diagnosis: {
      abstain_reason: '',
      problems: [],
      diagnosis: {
        summary: 'Too few replicas for the load',
        root_cause: 'The HPA is pinned at 3 replicas at 92% CPU | requests queue',
        causal_path: ['traffic peak', 'HPA at max'],
        confidence: 0.74,
        cited_evidence_ids: ['E1', 'E2', 'E1', 'E9'],
      },
    },
    proposal: {
      action_id: 'scale',
      target: 'deployment/shop/cart-api',
      risk: 'medium',
      blast_radius: ['hpa/cart-api'],
      params: { replicas: 5 },
    },
    review: {
      plan_hash: HASH,
      environment: 'production',
      expires_at: OPENED + 1200,
      steps: [
        'Scale deployment/shop/cart-api to 5 replicas',
        'Re-probe | watch the signals\nfor 5 minutes',
      ],
    },
    evidence: [
      {
        ref: 'E1',
        severity: 'critical',
        ts: '2025-01-02T10:00:00Z',
        source: 'kubernetes',
        summary: 'Pods in <b>CrashLoopBackOff</b>',
        entity: 'kubernetes:shop/cart-api',
        payload: 'reason: OOMKilled\n```\nnot a fence end',
      },
      {
        ref: 'E2',
        severity: 'warning',
        ts: '2025-01-02T10:00:30Z',
        source: 'probe',
        summary: 'p95 at 2.4 s',
        entity: '',
        payload: '',
      },
    ],
  };
}

type Entry = {
  seq: number;
  ts: string;
  kind: string;
  actor: string;
  action?: string;
  status?: string;
  summary?: string;
  incident_id?: string;
  decision?: string;
  plan_hash?: string;
};

/** The ledger newest first, as the core lists it, with another incident's entries among them. */
export function recoveredEntries(): Entry[] {
  const e = (seq: number, min: number, rest: Omit<Entry, 'seq' | 'ts'>): Entry => ({
    seq,
    ts: new Date((OPENED + min * 60) * 1000).toISOString().replace('.000Z', 'Z'),
    ...rest,
  });
  const inc = 'INC-1041';
  return [
    e(20, 12, {
      kind: 'verification_step',
      actor: 'verifier',
      incident_id: inc,
      status: 'passed',
      summary: 'Re-probe 1 of 1: the signals are gone',
    }),
    e(19, 8, {
      kind: 'execution',
      actor: 'executor',
      action: 'scale',
      incident_id: inc,
      status: 'succeeded',
      summary: 'Scaled deployment/shop/cart-api from 3 to 5 replicas',
    }),
    e(18, 7, {
      kind: 'approval_decided',
      actor: 'operator',
      action: 'scale',
      incident_id: inc,
      decision: 'approved',
      summary: 'Plan 9f2c4e1a7b3d5f60… approved',
      plan_hash: HASH,
    }),
    e(17, 6, {
      kind: 'approval_decided',
      actor: 'operator',
      incident_id: inc,
      decision: 'refused',
      status: 'failed',
      summary: 'The frozen plan has expired.',
    }),
    e(16, 5, {
      kind: 'approval_requested',
      actor: 'operator',
      action: 'scale',
      incident_id: inc,
      summary: 'Plan 9f2c4e1a7b3d5f60… frozen for review in production',
      plan_hash: HASH,
    }),
    e(15, 4, {
      kind: 'action',
      action: 'incident.open',
      actor: 'correlator',
      incident_id: 'INC-1099',
      summary: 'Opened INC-1099',
    }),
    e(14, 2, {
      kind: 'proposal',
      actor: 'model',
      action: 'scale',
      incident_id: inc,
      summary: 'Proposed scale on deployment/shop/cart-api (medium risk)',
    }),
    e(13, 0, {
      kind: 'action',
      action: 'incident.open',
      actor: 'correlator',
      incident_id: inc,
      summary: 'Opened INC-1041: cart-api crash-looping in shop',
    }),
  ];
}
