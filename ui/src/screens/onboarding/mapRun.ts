import { errorText } from '../../core/errors';
import type { CoreConnection } from '../../core/types';
import type { PlacementChoice } from '../watchers/placement';

export type PhaseKey = 'watch' | 'map' | 'code';
export type PhaseState = 'wait' | 'run' | 'ok' | 'bad' | 'skip';

export const PHASES: ReadonlyArray<{ key: PhaseKey; title: string }> = [
  { key: 'watch', title: 'Start watching' },
  { key: 'map', title: 'Map the system' },
  { key: 'code', title: 'Read the code' },
];

export interface Phase {
  state: PhaseState;
  note?: string;
}

export type Phases = Readonly<Record<PhaseKey, Phase>>;

export const WAITING: Phases = {
  watch: { state: 'wait' },
  map: { state: 'wait' },
  code: { state: 'wait' },
};

export interface ActivationAnswer {
  started: readonly unknown[];
  skipped: ReadonlyArray<{ connector: string; reason: string }>;
}

export interface MapNode {
  id: string;
  kind: string;
  name: string;
}

export interface Snapshot {
  nodes: MapNode[];
  edges: readonly unknown[];
  summary?: string;
  /** Source name to message, for sources the discovery could not read. */
  errors: ReadonlyMap<string, string>;
}

/** The core that watches the project once it is placed, and the project parameter it expects. */
export interface MapTarget {
  /** Undefined: the local core. */
  core?: CoreConnection;
  projectParam: string;
}

export function mapTarget(projectId: string, choice: PlacementChoice): MapTarget {
  return choice.remote
    ? { core: choice.remote, projectParam: 'default' }
    : { projectParam: projectId };
}

export function watchNote(answer: ActivationAnswer): string {
  const base = `${answer.started.length} watching`;
  if (answer.skipped.length === 0) return base;
  const entries = answer.skipped.map((s) => `${s.connector} (${s.reason})`).join('; ');
  return `${base}, ${answer.skipped.length} skipped: ${entries}`;
}

/** "1 component", "3 components". */
export function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function mapNote(snapshot: Snapshot): string {
  return `${counted(snapshot.nodes.length, 'component', 'components')}, ${counted(snapshot.edges.length, 'link', 'links')}`;
}

export function codeNote(n: number): string {
  return n === 1
    ? 'Reading 1 repository in the background'
    : `Reading ${n} repositories in the background`;
}

/** A node's chip: its kind with the first underscore as a space, then its name. */
export function nodeChip(node: MapNode): string {
  return `${node.kind.replace('_', ' ')} · ${node.name}`;
}

/** Discovered components appear one after another, 0.04 s apart, none later than 2 s. */
export function chipDelayMs(index: number): number {
  return Math.min(index * 40, 2000);
}

export function mapTitle(snapshot: Snapshot | undefined, projectName: string): string {
  if (!snapshot) return 'Mapping your infrastructure';
  const n = snapshot.nodes.length;
  return n > 0
    ? `Found ${counted(n, 'component', 'components')} in ${projectName}`
    : `${projectName} is set up`;
}

export interface MapApi {
  /** PUT the placement into the project on the local core. */
  savePlacement(watcher: { kind: string; node_id: string | null }): Promise<unknown>;
  syncCredentials(nodeId: string): Promise<unknown>;
  activate(): Promise<ActivationAnswer>;
  discover(): Promise<Snapshot>;
  scan(): Promise<unknown>;
}

export interface MapRun {
  phase(key: PhaseKey, phase: Phase): void;
  snapshot(s: Snapshot): void;
  /** A failure of watching or mapping: the step shows it with "Try again". */
  failed(message: string): void;
}

/**
 * Places the watcher, starts watching, discovers the system and starts reading the code. A
 * failure of the first two phases stops the run; the code scan's failure does not.
 */
export async function runMap(
  choice: PlacementChoice,
  repoCount: number,
  api: MapApi,
  out: MapRun,
): Promise<void> {
  let current: PhaseKey = 'watch';
  try {
    out.phase('watch', { state: 'run' });
    await api.savePlacement({ kind: choice.kind, node_id: choice.node_id ?? null });
    // The node watches with the credentials saved here, so it gets them before it starts.
    if (choice.kind !== 'local' && choice.node_id) await api.syncCredentials(choice.node_id);
    const activation = await api.activate();
    out.phase('watch', { state: 'ok', note: watchNote(activation) });

    current = 'map';
    out.phase('map', { state: 'run' });
    const snapshot = await api.discover();
    out.snapshot(snapshot);
    out.phase('map', { state: 'ok', note: mapNote(snapshot) });
  } catch (err) {
    const message = errorText(err);
    out.phase(current, { state: 'bad', note: message });
    out.failed(message);
    return;
  }

  if (repoCount === 0) {
    out.phase('code', { state: 'skip', note: 'No repositories connected' });
    return;
  }
  out.phase('code', { state: 'run' });
  try {
    await api.scan();
    out.phase('code', { state: 'ok', note: codeNote(repoCount) });
  } catch {
    out.phase('code', {
      state: 'bad',
      note: 'Could not start the scan; rescan from the dashboard',
    });
  }
}
