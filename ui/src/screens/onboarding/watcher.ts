import type { PlacementKind } from '../watchers/placement';

/** "The watcher will run on <where>". */
export function placementWhere(kind: PlacementKind): string {
  if (kind === 'local') return 'this computer';
  return kind === 'ssh' ? 'your server' : 'your instance or cluster';
}

export function placementDetail(kind: PlacementKind): string {
  return kind === 'local' ? 'It watches while this app is open.' : 'It is installed and reachable.';
}

/** The rail's note once the watcher step is done. */
export function placementNote(kind: PlacementKind): string {
  if (kind === 'local') return 'This computer';
  return kind === 'ssh' ? 'Server over SSH' : 'Your cluster';
}
