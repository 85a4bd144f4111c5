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

/** The steps of a move that can fail and stop it (stopping watches never does). */
export type MoveStep = 'save' | 'sync' | 'activate';

/** A move that stopped part-way: which step, on which core, and the core's own error. */
export class MoveError extends Error {
  constructor(
    readonly step: MoveStep,
    /** `local` for this computer's core, else the address of the node's core. */
    readonly core: 'local' | string,
    readonly original: unknown,
    /** The watches stopped before the failure; they stay stopped. */
    readonly stopped: number,
  ) {
    super(original instanceof Error ? original.message : String(original));
    this.name = 'MoveError';
  }
}

/**
 * Moves the project's watcher. The watches on the watcher being left are stopped first (their
 * failures do not hold the move up); then the placement is saved, the node gets the saved
 * credentials, and the core that now watches is told to start. A failure after the first step
 * stops the sequence where it is and is thrown as a `MoveError` naming the step and the core:
 * what was saved stays saved, the stopped watches stay stopped. Runs in full even when the
 * placement does not change.
 */
export async function moveWatcher(
  choice: PlacementChoice,
  watches: readonly WatchRecord[],
  api: MoveApi,
): Promise<void> {
  const results = await Promise.allSettled(watches.map((w) => api.stopWatch(w)));
  const stopped = results.filter((r) => r.status === 'fulfilled').length;
  const run = async (step: MoveStep, core: string, call: () => Promise<unknown>) => {
    try {
      await call();
    } catch (err) {
      throw new MoveError(step, core, err, stopped);
    }
  };
  await run('save', 'local', () =>
    api.savePlacement({ kind: choice.kind, node_id: choice.node_id ?? null }),
  );
  const node = choice.node_id;
  if (choice.kind !== 'local' && node) {
    await run('sync', 'local', () => api.syncCredentials(node));
  }
  const remote = choice.remote;
  if (remote) await run('activate', remote.url, () => api.activateRemote(remote));
  else await run('activate', 'local', () => api.activateLocal());
}

/** The sentence for a move that stopped: the step, the core it failed on, and the core's words. */
export function moveFailureText(err: unknown): string {
  if (!(err instanceof MoveError)) return err instanceof Error ? err.message : String(err);
  const core = err.core === 'local' ? "this computer's core" : `the watcher at ${err.core}`;
  const what =
    err.step === 'save'
      ? `Saving the new placement failed on ${core}; the placement is unchanged.`
      : err.step === 'sync'
        ? `The placement is saved, but handing the credentials to the new watcher failed on ${core}.`
        : `The placement is saved, but starting the watcher failed on ${core}.`;
  const stopped =
    err.stopped === 0
      ? ''
      : err.stopped === 1
        ? ' The watch it stopped stays stopped.'
        : ` The ${err.stopped} watches it stopped stay stopped.`;
  return `${what}${stopped} ${err.message}`;
}

/** "1 watch", "3 watches". */
export function countWatches(n: number): string {
  return `${n} ${n === 1 ? 'watch' : 'watches'}`;
}

const DESTINATIONS: Record<PlacementKind, string> = {
  local: 'this computer',
  ssh: 'the server over SSH',
  self_deployed: 'your instance or cluster',
};

/** What the move asks before it sends anything: where to, and how many watches stop where. */
export function moveQuestion(
  choice: PlacementChoice,
  watchCount: number | undefined,
  from: string,
): { title: string; text: string; confirm: string } {
  const title = `Move the watcher to ${DESTINATIONS[choice.kind]}?`;
  if (watchCount === undefined) {
    return {
      title,
      text: `The watches on ${from} have not loaded, so none are stopped by this move.`,
      confirm: 'Move',
    };
  }
  if (watchCount === 0) {
    return { title, text: `No watches are running on ${from}, so none stop.`, confirm: 'Move' };
  }
  const n = countWatches(watchCount);
  return {
    title,
    text: `This stops ${watchCount === 1 ? '' : 'all '}${n} running on ${from}. The new watcher starts from the project's connectors: watches added by hand, changed intervals and pauses are not carried over.`,
    confirm: `Stop ${n} and move`,
  };
}
