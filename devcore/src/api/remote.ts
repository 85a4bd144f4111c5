import type { Context } from '../context.js';

/** Watcher nodes, node cores, outside watching, SSH install, chat and code map. */
export function registerRemote(_ctx: Context): void {}
