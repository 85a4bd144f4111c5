/**
 * Look-ups in the UI's own tables by keys that came from a core. A plain `table[key]` finds
 * inherited members ("constructor", "toString", "__proto__" are valid kinds, ids and names), so
 * every such look-up goes through here or through a `Map`.
 */
export function own<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** Whether `key` is one of the table's own keys. */
export function hasOwn(table: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(table, key);
}
