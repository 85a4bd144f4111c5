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

const TONES = new Set(['grey', 'green', 'amber', 'red', 'pink']);
// Keys every plain object inherits: a core may send any of them as a status.
const PROTOTYPE_KEYS = ['constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf'];

describe('incident statuses', () => {
  it.each(INCIDENT_STATUSES)('%s has a tone, a spaced label and its place in the order', (s) => {
    expect(TONES.has(statusTone(s))).toBe(true);
    expect(statusLabel(s)).toBe(s === 'abstained' ? 'needs a human' : s.replace('_', ' '));
    const closed = CLOSED_STATUSES.has(s);
    expect(isActive(s)).toBe(!closed);
    expect(urgencyRank(s)).toBe(closed ? undefined : URGENCY_ORDER.indexOf(s) + 1);
  });

  it('tones say who waits: approval alone is pink, a finished incident is never alarming', () => {
    const tones = INCIDENT_STATUSES.map((s) => [s, statusTone(s)] as const);
    expect(tones.filter(([, t]) => t === 'pink').map(([s]) => s)).toEqual(['awaiting_approval']);
    for (const [s, t] of tones) {
      if (CLOSED_STATUSES.has(s)) expect(['red', 'pink']).not.toContain(t);
      // Only a closed incident looks healthy, and only one that waits on nobody looks idle.
      if (t === 'green') expect(CLOSED_STATUSES.has(s)).toBe(true);
      if (!CLOSED_STATUSES.has(s) && s !== 'abstained') expect(t).not.toBe('grey');
    }
  });

  it.each(PROTOTYPE_KEYS)('a status named %j is an unknown one, shown neutrally', (key) => {
    expect(statusTone(key)).toBe('grey');
    expect(statusLabel(key)).toBe(key.replace('_', ' '));
    expect(urgencyRank(key)).toBeUndefined();
    expect(isActive(key)).toBe(true);
    expect(badgeCounts([{ status: key }])).toEqual({ open: 0, waiting: 0 });
    expect(mostUrgent([{ status: key }])).toBeUndefined();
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
    const list = ['open', 'awaiting_approval', 'stalled', 'abstained', 'recovered'].map(
      (status) => ({
        status,
      }),
    );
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
