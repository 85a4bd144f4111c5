import type { CoreConnection } from './types';

/** Watcher node id → the pending or finished lookup of that node's core connection. */
export const remoteCores = new Map<string, Promise<CoreConnection>>();

/** Any core found unreachable may mean a node moved: every node is looked up again next time. */
export function forgetRemoteCores(): void {
  remoteCores.clear();
}
