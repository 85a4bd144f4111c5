import type { Project } from '../../core/types';
import type { CloudAlert, NodeRecord } from './schema';

/** "<m> min ago" from the last heartbeat, to the nearest minute and never below 0. */
export function heartbeatAge(lastHeartbeat: number | undefined, nowS: number): string {
  if (lastHeartbeat === undefined) return 'not yet';
  const minutes = Math.max(0, Math.round((nowS - lastHeartbeat) / 60));
  return `${minutes} min ago`;
}

/** The sites the cloud watch checks, or what to do when the project names none. */
export function checkedSites(urls: readonly string[]): string {
  return urls.length > 0 ? urls.join(', ') : 'no sites (add domains to the project)';
}

export function alertText(alert: CloudAlert): string {
  return alert.kind === 'core_silent'
    ? 'The watcher stopped reporting'
    : `Not answering: ${alert.detail}`;
}

/** Where the project's watcher runs: this computer, its node's name, or the bare placement kind. */
export function runsOn(project: Project, nodes: readonly NodeRecord[]): string {
  const w = project.watcher;
  if (!w || w.kind === 'local') return 'this computer';
  const node = w.node_id ? nodes.find((n) => n.id === w.node_id) : undefined;
  return node ? node.name : w.kind;
}

/** "<kind> · <strategy, else url, else nothing> · v<version, else ?> · seen <when>". */
export function nodeLine(node: NodeRecord, seen: string): string {
  const how = node.strategy || node.url || '';
  return `${node.kind} · ${how} · v${node.version || '?'} · seen ${seen}`;
}

export type NodeTone = 'online' | 'offline' | 'unknown';

/** The status dot: green online, red offline, grey for anything else. */
export function nodeTone(status: string): NodeTone {
  return status === 'online' || status === 'offline' ? status : 'unknown';
}
