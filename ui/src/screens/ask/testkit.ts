/** "YYYY-MM-DD HH:MM:SS UTC" of a moment, the way the core writes `last_activity`. */
export function activityStampOf(ms: number): string {
  return new Date(ms)
    .toISOString()
    .replace('T', ' ')
    .replace(/\.\d{3}Z$/, ' UTC');
}
