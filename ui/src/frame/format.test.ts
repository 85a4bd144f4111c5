import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { byteSize, relativeTime } from './format';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);

describe('relativeTime', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  const s = NOW / 1000;
  it.each([
    [null, 'never'],
    [undefined, 'never'],
    [s, '0s ago'],
    [s - 59.9, '59s ago'],
    [s - 60, '1m ago'],
    [s - 3599, '59m ago'],
    [s - 3600, '1h ago'],
    [s - 86399, '23h ago'],
    [s - 86400, '1d ago'],
    [s - 86400 * 40.5, '40d ago'],
    [s + 500, '0s ago'],
    ['2026-01-15T11:58:00Z', '2m ago'],
    ['2026-01-14T12:00:00Z', '1d ago'],
    ['not a date', 'never'],
  ])('%j → %s', (v, expected) => {
    expect(relativeTime(v)).toBe(expected);
  });
});

describe('byteSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [102400, '100 KB'],
    [101887, '99.5 KB'],
    [1048576, '1.0 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [1024 ** 5, '1024 TB'],
    [3 * 1024 ** 6, '3145728 TB'],
  ])('%d → %s', (n, expected) => {
    expect(byteSize(n)).toBe(expected);
  });
});
