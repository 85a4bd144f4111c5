import { describe, expect, it } from 'vitest';
import {
  addLiveEvents,
  addSamples,
  badgeLabel,
  hasCritical,
  incidentCounts,
  MAX_LIVE_EVENTS,
  MAX_SAMPLES,
} from './liveData';

const inc = (...statuses: string[]) => statuses.map((status, i) => ({ id: `i${i}`, status }));

describe('incident counts and the badge announcement', () => {
  it.each([
    [inc(), { open: 0, waiting: 0 }, '0 open'],
    [
      inc('open', 'diagnosing', 'awaiting_approval'),
      { open: 3, waiting: 1 },
      '3 open, 1 waiting for you',
    ],
    [inc('diagnosed', 'executing', 'verifying', 'stalled'), { open: 4, waiting: 0 }, '4 open'],
    [inc('abstained', 'recovered', 'rolled_back', 'dismissed'), { open: 0, waiting: 0 }, '0 open'],
    [
      inc('awaiting_approval', 'awaiting_approval'),
      { open: 2, waiting: 2 },
      '2 open, 2 waiting for you',
    ],
  ])('%j', (incidents, counts, label) => {
    expect(incidentCounts(incidents)).toEqual(counts);
    expect(badgeLabel(counts)).toBe(label);
  });
});

describe('kept live data', () => {
  it('a batch a, b, c shows c, b, a before the events already kept', () => {
    const kept = [{ summary: 'old' }];
    expect(
      addLiveEvents(kept, [{ summary: 'a' }, { summary: 'b' }, { summary: 'c' }]).map(
        (e) => e.summary,
      ),
    ).toEqual(['c', 'b', 'a', 'old']);
  });

  it('keeps the 200 newest events and the 2000 newest samples', () => {
    const kept = Array.from({ length: MAX_LIVE_EVENTS }, (_, i) => ({ summary: `k${i}` }));
    const events = addLiveEvents(kept, [{ summary: 'n1' }, { summary: 'n2' }]);
    expect(events).toHaveLength(MAX_LIVE_EVENTS);
    expect(events[0]!.summary).toBe('n2');
    expect(events[MAX_LIVE_EVENTS - 1]!.summary).toBe(`k${MAX_LIVE_EVENTS - 3}`);

    const sample = (entity: string) => ({ entity, metric: 'm', value: 1, ts: 1 });
    const samples = addSamples(
      Array.from({ length: MAX_SAMPLES - 1 }, (_, i) => sample(`k${i}`)),
      [sample('x'), sample('y')],
    );
    expect(samples).toHaveLength(MAX_SAMPLES);
    expect(samples[0]!.entity).toBe('k1');
    expect(samples[MAX_SAMPLES - 1]!.entity).toBe('y');
  });

  it.each([
    [[{ severity: 'warning' }, { severity: 'critical' }], true],
    [[{ severity: 'error' }, {}], false],
  ])('critical in %j: %s', (batch, expected) => {
    expect(hasCritical(batch)).toBe(expected);
  });
});
