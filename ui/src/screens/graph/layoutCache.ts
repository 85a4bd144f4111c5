// Positions of the layouts made in this session, so a map seen before is drawn at once instead
// of being laid out again. An entry is keyed by the project scope, the caller's data version and
// the full text of the layout request: the engine is deterministic, so the same request always gives the same
// positions, and any change to the nodes, their sizes, partitions or links is a different key.
import type { LayoutGraph, Positions } from './layout';

/**
 * The request's own text, with nothing left out that the engine reads. Built only when the
 * graph changes (a new poll answer), never while drawing.
 */
export function layoutFingerprint(graph: LayoutGraph): string {
  const parts: string[] = [JSON.stringify(graph.layoutOptions)];
  for (const node of graph.children) {
    parts.push(
      `n${JSON.stringify([node.id, node.width, node.height, node.layoutOptions ?? null])}`,
    );
  }
  for (const edge of graph.edges) {
    parts.push(`e${JSON.stringify([edge.id, edge.sources, edge.targets])}`);
  }
  return parts.join('\n');
}

export class LayoutCache {
  // A Map keeps insertion order: the first key is the one used longest ago.
  private readonly entries = new Map<string, Positions>();

  constructor(private readonly capacity: number) {}

  get(key: string): Positions | undefined {
    const positions = this.entries.get(key);
    if (positions) {
      this.entries.delete(key);
      this.entries.set(key, positions);
    }
    return positions;
  }

  set(key: string, positions: Positions): void {
    this.entries.delete(key);
    this.entries.set(key, positions);
    while (this.entries.size > this.capacity) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  clear(): void {
    this.entries.clear();
  }

  /** Whether any layout of this scope is kept (then a visit may need no engine at all). */
  hasScope(scope: string): boolean {
    const prefix = `${scope}\n`;
    for (const key of this.entries.keys()) if (key.startsWith(prefix)) return true;
    return false;
  }
}

/**
 * Key of one layout: the scope first, so no scope can ever read another's positions; then the
 * version of the data the caller lays out again for, even when its graph is unchanged.
 */
export function layoutCacheKey(scope: string, version: string, fingerprint: string): string {
  return `${scope}\n${JSON.stringify(version)}\n${fingerprint}`;
}

/**
 * The session's layouts, in memory only. Twenty maps of a thousand nodes hold a few megabytes
 * at most.
 */
export const sessionLayouts = new LayoutCache(20);
