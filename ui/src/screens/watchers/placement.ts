import type { CoreConnection, Project } from '../../core/types';
import type { WatchRecord } from '../connectors/logic';

export type PlacementKind = 'local' | 'ssh' | 'self_deployed';

/** What the placement picker hands back: where the project's watcher is to run. */
export interface PlacementChoice {
  kind: PlacementKind;
  /** The watcher node; absent for this computer. */
  node_id?: string;
  /** The node core's connection; absent for this computer. */
  remote?: CoreConnection;
}

export const PLACEMENTS: ReadonlyArray<{ kind: PlacementKind; title: string; text: string }> = [
  {
    kind: 'local',
    title: 'This computer',
    text: 'Watch while this app is open. Nothing to install; the quickest way to start.',
  },
  {
    kind: 'ssh',
    title: 'A server over SSH',
    text: 'Give Tovra an IP and login. It installs itself there and keeps watching when this app is closed.',
  },
  {
    kind: 'self_deployed',
    title: 'Your instance or cluster',
    text: "Run one command (Docker or Helm) inside the client's own infrastructure, then connect.",
  },
];

export interface HandOverApi {
  /** The node's core connection, from the local core. */
  connection(nodeId: string): Promise<CoreConnection>;
  /** POST /api/projects on the node's core. */
  placeProject(core: CoreConnection, project: Record<string, unknown>): Promise<void>;
}

/**
 * Makes a freshly installed or registered node the holder of the project: the node's core gets
 * the whole record as its own project "default", watched locally from its own point of view.
 */
export async function handOver(
  kind: Exclude<PlacementKind, 'local'>,
  nodeId: string,
  project: Project,
  api: HandOverApi,
): Promise<PlacementChoice> {
  const remote = await api.connection(nodeId);
  await api.placeProject(remote, {
    ...project,
    id: 'default',
    watcher: { kind: 'local', node_id: null },
  });
  return { kind, node_id: nodeId, remote };
}

export interface MoveApi {
  /** DELETE one watch through the current scope: on the watcher being left. */
  stopWatch(watch: WatchRecord): Promise<unknown>;
  /** PUT the placement into the project on the local core. */
  savePlacement(watcher: { kind: PlacementKind; node_id: string | null }): Promise<unknown>;
  syncCredentials(nodeId: string): Promise<unknown>;
  /** POST /api/projects/default/activate on the node's core. */
  activateRemote(core: CoreConnection): Promise<unknown>;
  /** POST /api/projects/<id>/activate on the local core. */
  activateLocal(): Promise<unknown>;
}

/**
 * Moves the project's watcher. The watches on the watcher being left are stopped first (their
 * failures do not hold the move up); then the placement is saved, the node gets the saved
 * credentials, and the core that now watches is told to start. A failure after the first step
 * stops the sequence where it is and is thrown: what was saved stays saved, the stopped
 * watches stay stopped. Runs in full even when the placement does not change.
 */
export async function moveWatcher(
  choice: PlacementChoice,
  watches: readonly WatchRecord[],
  api: MoveApi,
): Promise<void> {
  await Promise.allSettled(watches.map((w) => api.stopWatch(w)));
  await api.savePlacement({ kind: choice.kind, node_id: choice.node_id ?? null });
  if (choice.kind !== 'local' && choice.node_id) await api.syncCredentials(choice.node_id);
  if (choice.remote) await api.activateRemote(choice.remote);
  else await api.activateLocal();
}
