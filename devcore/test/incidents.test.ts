import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { call, startCore, waitFor, type Running } from './helpers.js';

const P = 'acme-storefront';

describe('incident journey at high speed', () => {
  let c: Running;
  before(async () => {
    c = await startCore({ DEVCORE_SPEED: '60' });
  });
  after(() => c.stop());

  const incident = async (id: string) =>
    (await call(c.base, `/api/incidents/${id}?project_id=${P}`)).body.incident;

  async function openAndPropose(fix: string, outcome: string) {
    const forced = await call(c.base, `/api/devcore-test/fault?project_id=${P}`, {
      method: 'POST',
      body: { entity: 'kubernetes:shop/*', kind: 'crashloop', fix, outcome },
    });
    assert.equal(forced.status, 200, forced.text);
    const id = forced.body.incident.id as string;
    assert.equal(forced.body.incident.status, 'open');
    assert.ok(forced.body.incident.events.length >= 2);
    assert.ok(
      forced.body.incident.events.some((e: any) => e.raw?.run?.html_url),
      'a signal links its CI run',
    );
    const d = await call(c.base, `/api/incidents/${id}/diagnose?project_id=${P}`, {
      method: 'POST',
    });
    assert.equal(d.body.incident.status, 'diagnosing');
    const inc = await waitFor('a proposal', async () => {
      const i = await incident(id);
      return i.status === 'awaiting_approval' && i;
    });
    const refs = new Set(inc.evidence.map((e: any) => e.ref));
    for (const r of inc.diagnosis.diagnosis.cited_evidence_ids)
      assert.ok(refs.has(r), `cited ref ${r} is in the evidence`);
    assert.equal(inc.proposal.action_id, fix);
    return id;
  }

  async function freeze(id: string) {
    const r = await call(c.base, `/api/incidents/${id}/plan?project_id=${P}`, {
      method: 'POST',
      body: { environment: 'staging' },
      review: true,
    });
    assert.equal(r.status, 200, r.text);
    assert.match(r.body.review.plan_hash, /^[0-9a-f]{64}$/);
    assert.equal(r.body.review.environment, 'staging');
    assert.ok(r.body.review.steps.length >= 3);
    return r.body.review.plan_hash as string;
  }

  it('puts a requested fault kind only on a service that can have it', async () => {
    const r = await call(c.base, `/api/devcore-test/fault?project_id=${P}`, {
      method: 'POST',
      body: { kind: 'crashloop' },
    });
    assert.equal(r.status, 200, r.text);
    assert.ok(r.body.incident.connectors.includes('kubernetes'), r.body.incident.connectors.join());
    assert.match(r.body.incident.title, /crash-looping/);
    assert.doesNotMatch(r.body.incident.title, /https?:\/\/|\/health/);
  });

  it('goes from signal to recovered, with every step in the audit trail', async () => {
    const id = await openAndPropose('edit-configmap', 'recover');
    const hash = await freeze(id);
    const wrong = await call(c.base, `/api/incidents/${id}/plan/decision?project_id=${P}`, {
      method: 'POST',
      body: { plan_hash: hash.replace(/^./, hash[0] === '0' ? '1' : '0'), approved: true },
      review: true,
    });
    assert.equal(wrong.status, 409);
    assert.match(wrong.body.message, /hash does not match/);
    assert.equal((await incident(id)).status, 'awaiting_approval');

    const ok = await call(c.base, `/api/incidents/${id}/plan/decision?project_id=${P}`, {
      method: 'POST',
      body: { plan_hash: hash, approved: true },
      review: true,
    });
    assert.equal(ok.status, 200, ok.text);
    assert.equal(ok.body.incident.status, 'executing');
    const seen = new Set<string>();
    await waitFor('recovered', async () => {
      const s = (await incident(id)).status;
      seen.add(s);
      return s === 'recovered';
    });
    assert.ok(seen.has('verifying'), 'passes through verifying');

    const audit = (await call(c.base, `/api/audit?project_id=${P}&limit=500`)).body;
    const kinds = audit.entries.filter((e: any) => e.incident_id === id).map((e: any) => e.kind);
    for (const k of [
      'action',
      'diagnosis',
      'proposal',
      'approval_requested',
      'approval_decided',
      'execution',
      'verification_step',
    ]) {
      assert.ok(kinds.includes(k), `audit has ${k}`);
    }
    assert.ok(
      audit.entries.some(
        (e: any) => e.incident_id === id && e.decision === 'refused' && e.status === 'failed',
      ),
      'the refused hash is recorded',
    );
    assert.equal(audit.chain.intact, true);
  });

  it('rolls a scale back when the signals persist', async () => {
    const id = await openAndPropose('scale', 'rollback');
    const hash = await freeze(id);
    await call(c.base, `/api/incidents/${id}/plan/decision?project_id=${P}`, {
      method: 'POST',
      body: { plan_hash: hash, approved: true },
      review: true,
    });
    await waitFor('rolled back', async () => (await incident(id)).status === 'rolled_back', 25000);
    const rb = await call(c.base, `/api/audit?project_id=${P}&kind=rollback`);
    assert.ok(rb.body.entries.some((e: any) => e.incident_id === id));
    assert.ok(rb.body.entries.every((e: any) => e.kind === 'rollback'));
  });

  it('refuses an expired review and a closed incident', async () => {
    const c2 = await startCore({ DEVCORE_SPEED: '60', DEVCORE_PLAN_TTL_S: '1' });
    try {
      const f = await call(c2.base, `/api/devcore-test/fault?project_id=${P}`, {
        method: 'POST',
        body: { entity: 'redis:sessions', kind: 'evictions', fix: 'edit-configmap' },
      });
      const id = f.body.incident.id;
      await call(c2.base, `/api/incidents/${id}/diagnose?project_id=${P}`, { method: 'POST' });
      await waitFor(
        'proposal',
        async () =>
          (await call(c2.base, `/api/incidents/${id}?project_id=${P}`)).body.incident.status ===
          'awaiting_approval',
      );
      const r = await call(c2.base, `/api/incidents/${id}/plan?project_id=${P}`, {
        method: 'POST',
        body: { environment: 'production' },
        review: true,
      });
      await new Promise((res) => setTimeout(res, 2100));
      const late = await call(c2.base, `/api/incidents/${id}/plan/decision?project_id=${P}`, {
        method: 'POST',
        body: { plan_hash: r.body.review.plan_hash, approved: true },
        review: true,
      });
      assert.equal(late.status, 409);
      assert.match(late.body.message, /expired/);
      const d = await call(c2.base, `/api/incidents/${id}/dismiss?project_id=${P}`, {
        method: 'POST',
        body: { reason: 'dismissed from desktop' },
      });
      assert.equal(d.body.incident.status, 'dismissed');
      const again = await call(c2.base, `/api/incidents/${id}/diagnose?project_id=${P}`, {
        method: 'POST',
      });
      assert.equal(again.status, 409);
    } finally {
      await c2.stop();
    }
  });
});
