import { describe, expect, it } from 'vitest';
import {
  BADGE_OPEN_STATUSES,
  CLOSED_STATUSES,
  INCIDENT_STATUSES,
  URGENCY_ORDER,
  badgeCounts,
  isActive,
  mostUrgent,
  statusLabel,
  statusTone,
  urgencyRank,
} from './status';

describe('incident statuses', () => {
  it.each([
    ['awaiting_approval', 'awaiting approval', 'pink', false, 1],
    ['stalled', 'stalled', 'red', false, 2],
    ['abstained', 'needs a human', 'grey', false, 3],
    ['open', 'open', 'red', false, 4],
    ['diagnosing', 'diagnosing', 'amber', false, 5],
    ['verifying', 'verifying', 'amber', false, 6],
    ['executing', 'executing', 'amber', false, 7],
    ['diagnosed', 'diagnosed', 'amber', false, 8],
    ['recovered', 'recovered', 'green', true, undefined],
    ['rolled_back', 'rolled back', 'amber', true, undefined],
    ['dismissed', 'dismissed', 'grey', true, undefined],
    ['resolved', 'resolved', 'green', true, undefined],
  ])('%s → "%s", %s, closed %s, rank %s', (status, label, tone, closed, rank) => {
    expect(statusLabel(status)).toBe(label);
    expect(statusTone(status)).toBe(tone);
    expect(CLOSED_STATUSES.has(status)).toBe(closed);
    expect(isActive(status)).toBe(!closed);
    expect(urgencyRank(status)).toBe(rank);
  });

  it('covers all twelve statuses exactly once between the urgency order and the closed set', () => {
    expect([...URGENCY_ORDER, ...CLOSED_STATUSES].sort()).toEqual([...INCIDENT_STATUSES].sort());
  });

  it('shows an unknown status neutrally, with only its first underscore spaced', () => {
    expect(statusTone('on_hold_now')).toBe('grey');
    expect(statusLabel('on_hold_now')).toBe('on hold_now');
  });

  it('leaves abstained out of the badge count but counts waiting separately', () => {
    expect(BADGE_OPEN_STATUSES.has('abstained')).toBe(false);
    const list = ['open', 'awaiting_approval', 'stalled', 'abstained', 'recovered'].map((status) => ({
      status,
    }));
    expect(badgeCounts(list)).toEqual({ open: 3, waiting: 1 });
  });

  it('picks the most urgent incident, keeping list order within a status', () => {
    const list = [
      { id: 'a', status: 'open' },
      { id: 'b', status: 'stalled' },
      { id: 'c', status: 'stalled' },
      { id: 'd', status: 'recovered' },
    ];
    expect(mostUrgent(list)?.id).toBe('b');
    expect(mostUrgent([{ id: 'x', status: 'resolved' }])).toBeUndefined();
  });
});
