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
