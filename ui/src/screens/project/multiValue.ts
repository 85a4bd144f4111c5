/**
 * The pending text typed after the chips, committed into the list: split at every run of spaces,
 * tabs, line breaks and commas, pieces trimmed and empties dropped, appended after the old
 * values with every repeat after its first occurrence dropped. Returns the old list itself when
 * nothing new remains, so a caller can tell that nothing changed.
 */
export function commitPending(values: readonly string[], pending: string): readonly string[] {
  const pieces = pending
    .split(/[\s,]+/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (pieces.length === 0) return values;
  const merged = withoutRepeats([...values, ...pieces]);
  return merged.length === values.length ? values : merged;
}

/** The list in its order with every repeat after its first occurrence dropped. */
export function withoutRepeats(values: readonly string[]): string[] {
  return [...new Set(values)];
}

/** The list without one value (every occurrence of it). */
export function removeValue(values: readonly string[], value: string): string[] {
  return values.filter((v) => v !== value);
}

/** Keys that commit the pending text; the key press itself is swallowed. */
export function isCommitKey(key: string): boolean {
  return key === 'Enter' || key === ',';
}
