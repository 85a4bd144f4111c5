import { describe, expect, it } from 'vitest';
import {
  activityMs,
  emptyListText,
  groupByDay,
  localDay,
  renameTitle,
  searchConversations,
} from './conversations';

const conv = (session_id: string, last_activity: string, title = session_id) => ({
  session_id,
  title,
  last_activity,
});

describe('last activity times', () => {
  it.each([
    ['2025-01-15 08:05:00 UTC', Date.UTC(2025, 0, 15, 8, 5, 0)],
    ['2025-01-15 08:05:00.250 UTC', Date.UTC(2025, 0, 15, 8, 5, 0, 250)],
    ['2025-01-15 08:05:00', undefined],
    ['2025-01-15T08:05:00Z', Date.UTC(2025, 0, 15, 8, 5, 0)],
    ['yesterday', undefined],
    ['', undefined],
    ['2025-13-01 00:00:00 UTC', undefined],
  ])('%j reads as %s', (text, ms) => {
    expect(activityMs(text)).toBe(ms);
  });
});

describe('Today and Earlier by the local date of the UTC time', () => {
  // Ten minutes after local midnight in a zone behind UTC and in one ahead of it. The
  // conversations sit five minutes either side of that midnight; on the wrong side of it their
  // UTC date is the same as now's, so a grouping by UTC date would put them in the wrong group.
  it.each([
    {
      zone: 'America/Los_Angeles',
      now: '2025-01-15T08:10:00Z',
      before: '2025-01-15 07:55:00 UTC',
      after: '2025-01-15 08:05:00 UTC',
    },
    {
      zone: 'Pacific/Auckland',
      now: '2025-01-14T11:10:00Z',
      before: '2025-01-14 10:55:00 UTC',
      after: '2025-01-14 11:05:00 UTC',
    },
  ])('in $zone', ({ zone, now, before, after }) => {
    const list = [
      conv('a', after),
      conv('b', before),
      conv('c', 'not a time'),
      conv('d', after.replace(':05:', ':09:')),
    ];
    const groups = groupByDay(list, Date.parse(now), zone);
    expect(groups.today.map((c) => c.session_id)).toEqual(['a', 'd']);
    expect(groups.earlier.map((c) => c.session_id)).toEqual(['b', 'c']);
  });

  it('the day changes at local midnight, not at UTC midnight', () => {
    expect(localDay(Date.parse('2025-01-15T07:59:59Z'), 'America/Los_Angeles')).toBe('2025-01-14');
    expect(localDay(Date.parse('2025-01-15T08:00:00Z'), 'America/Los_Angeles')).toBe('2025-01-15');
    expect(localDay(Date.parse('2025-01-14T10:59:59Z'), 'Pacific/Auckland')).toBe('2025-01-14');
    expect(localDay(Date.parse('2025-01-14T11:00:00Z'), 'Pacific/Auckland')).toBe('2025-01-15');
  });
});

describe('search and empty list', () => {
  const list = [
    conv('1', '', 'Checkout LATENCY'),
    conv('2', '', 'Disk'),
    conv('3', '', 'latency again'),
  ];

  it.each([
    ['', ['1', '2', '3']],
    ['latency', ['1', '3']],
    ['LaTeNcY', ['1', '3']],
    ['nothing', []],
    ['(', []],
  ])('search %j keeps %j', (search, ids) => {
    expect(searchConversations(list, search).map((c) => c.session_id)).toEqual(ids);
  });

  it.each([
    [0, 0, 'No conversations yet.'],
    [3, 0, 'No match.'],
    [3, 2, undefined],
  ])('%i conversations, %i shown: %j', (total, shown, text) => {
    expect(emptyListText(total, shown)).toBe(text);
  });

  it.each([
    ['  New name  ', 'New name'],
    ['   ', undefined],
    ['', undefined],
  ])('rename %j sends %j', (typed, title) => {
    expect(renameTitle(typed)).toBe(title);
  });
});
