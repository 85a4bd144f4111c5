/** "never", or the time since `v` (seconds since the epoch, or a date text) in whole units. */
export function relativeTime(v: number | string | null | undefined): string {
  if (v === null || v === undefined || v === '') return 'never';
  const seconds = typeof v === 'number' ? v : Date.parse(v) / 1000;
  // A text that is not a date has no age to show.
  if (!Number.isFinite(seconds)) return 'never';
  const elapsed = Math.max(0, Date.now() / 1000 - seconds);
  if (elapsed < 60) return `${Math.floor(elapsed)}s ago`;
  if (elapsed < 3600) return `${Math.floor(elapsed / 60)}m ago`;
  if (elapsed < 86400) return `${Math.floor(elapsed / 3600)}h ago`;
  return `${Math.floor(elapsed / 86400)}d ago`;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** Bytes in 1024 steps: whole numbers from 100 up and for bytes, else one decimal. */
export function byteSize(n: number): string {
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value >= 100 || unit === 0 ? String(Math.round(value)) : value.toFixed(1);
  return `${text} ${UNITS[unit]}`;
}

/**
 * A number for reading: at most `decimals` decimals, no binary noise (0.1 + 0.2 shows 0.3),
 * no "-0", and "—" for a value that is not a finite number.
 */
export function numberText(n: number, decimals = 2): string {
  if (!Number.isFinite(n)) return '—';
  const f = 10 ** decimals;
  const rounded = Math.round(n * f) / f;
  // Too large to round this way: keep what the number says, in its shortest form.
  if (!Number.isFinite(rounded)) return String(n);
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** "1 signal", "3 signals": the count and its noun, plural by an "s" unless given. */
export function countText(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
