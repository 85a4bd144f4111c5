import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { byteSize, countText, numberText, relativeTime } from './format';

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

describe('numberText', () => {
  it.each([
    [0.1 + 0.2, 2, '0.3'],
    [99.95, 2, '99.95'],
    [1 / 3, 2, '0.33'],
    [2.5, 0, '3'],
    [-0.001, 2, '0'],
    [1234567.891, 1, '1234567.9'],
    [1e300, 2, '1e+300'],
    [Number.NaN, 2, '—'],
    [Number.POSITIVE_INFINITY, 2, '—'],
  ])('%d with %d decimals → %s', (n, d, expected) => {
    expect(numberText(n, d)).toBe(expected);
  });
});

describe('countText', () => {
  it.each([
    [0, '0 signals'],
    [1, '1 signal'],
    [2, '2 signals'],
  ])('%d → %s', (n, expected) => {
    expect(countText(n, 'signal')).toBe(expected);
  });
});
