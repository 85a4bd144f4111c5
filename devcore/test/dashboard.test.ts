import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call, startCore } from './helpers.js';

const P = 'acme-storefront';

async function services(base: string): Promise<{ entity: string; widget: string }[]> {
  const r = await call(base, `/api/telemetry?range=1h&project_id=${P}`);
  assert.equal(r.status, 200);
  return r.body.services;
}

describe('watched services knob', () => {
  it('grows the demo to the asked number of services once, with every card layout', async () => {
    const first = await startCore({ DEVCORE_WATCHED_SERVICES: '120' });
    let watchCount: number;
    try {
      const list = await services(first.base);
      assert.equal(list.length, 120);
      assert.equal(new Set(list.map((s) => s.entity)).size, 120, 'entities are unique');
      const widgets = new Set(list.map((s) => s.widget));
      for (const w of ['ping', 'pods', 'instance', 'cache'])
        assert.ok(widgets.has(w), `has a ${w} service`);
      const watches = (await call(first.base, `/api/watch/active?project_id=${P}`)).body.watches;
      // Fleet targets are valid for their providers: none is failing for a malformed target.
      assert.equal(watches.filter((w: { status: string }) => w.status === 'error').length, 0);
      watchCount = watches.length;
    } finally {
      await first.stop();
    }

    // The same number again adds nothing; a larger one tops up.
    const again = await startCore({ DEVCORE_WATCHED_SERVICES: '120' }, first.dir);
    try {
      assert.equal(
        (await call(again.base, `/api/watch/active?project_id=${P}`)).body.watches.length,
        watchCount,
      );
    } finally {
      await again.stop();
    }
    const more = await startCore({ DEVCORE_WATCHED_SERVICES: '150' }, first.dir);
    try {
      assert.equal((await services(more.base)).length, 150);
    } finally {
      await more.stop();
    }
  });

  it('ignores a number that is not a positive count', async () => {
    const c = await startCore({ DEVCORE_WATCHED_SERVICES: 'lots' });
    try {
      assert.ok((await services(c.base)).length < 30);
    } finally {
      await c.stop();
    }
  });
});

describe('dashboard activity', () => {
  it('answers the newest events first, at most the limit, and refuses a bad limit', async () => {
    const c = await startCore();
    try {
      const r = await call(c.base, `/api/dashboard/activity?limit=3&project_id=${P}`);
      assert.equal(r.status, 200);
      const events: { timestamp: string; event_id: string; summary: string }[] = r.body.events;
      assert.ok(events.length > 0 && events.length <= 3);
      const times = events.map((e) => Date.parse(e.timestamp));
      assert.deepEqual(
        times,
        [...times].sort((a, b) => b - a),
      );
      for (const e of events) assert.equal(typeof e.summary, 'string');
      for (const bad of ['0', '501', 'x']) {
        const refused = await call(c.base, `/api/dashboard/activity?limit=${bad}&project_id=${P}`);
        assert.equal(refused.status, 422, `limit ${bad}`);
      }
    } finally {
      await c.stop();
    }
  });
});
