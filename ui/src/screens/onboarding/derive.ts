/** Longest project id the core accepts. */
export const ID_MAX = 63;
/** Kept for this computer's own credentials; no project may take it. */
export const RESERVED_ID = 'default';

/**
 * The project id of a name: lower-cased; every run of characters other than a to z and 0 to 9
 * becomes one "-"; strip "-" from both ends; at most 63 characters; `project` when nothing is
 * left. A cut that ends on "-" drops it too: the core refuses ids that end so.
 */
export function deriveId(name: string): string {
  const id = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, ID_MAX)
    .replace(/-+$/, '');
  return id || 'project';
}

/** Why a name cannot become a new project, or undefined when it can. */
export function createError(id: string, existingIds: readonly string[]): string | undefined {
  if (id === RESERVED_ID) {
    return `"default" is reserved for this computer's own credentials. Pick another name.`;
  }
  if (existingIds.includes(id)) return `A project called ${id} already exists`;
  return undefined;
}
