import type { Context } from '../context.js';
import { registerChat } from '../chat/sessions.js';
import { registerCloudWatch } from '../remote/cloudwatch.js';
import { registerCodemap } from '../codemap/scan.js';
import { installLifeline } from '../remote/lifeline.js';
import { addProject, listProjects } from '../projects.js';
import { Nodes } from '../remote/nodes.js';
import { registerNodes } from '../remote/node-routes.js';
import { registerSsh } from '../remote/ssh.js';

/** Watcher nodes, node cores, outside watching, SSH install, chat and code map. */
export function registerRemote(ctx: Context): void {
  installLifeline(ctx);
  // A node core holds its one project as "default"; the placement picker then writes the real
  // record over it.
  if (ctx.config.scenario === 'node' && listProjects(ctx).length === 0) {
    addProject(ctx, {
      id: 'default',
      name: 'Default',
      domains: [],
      repos: [],
      namespaces: [],
      watcher: { kind: 'local', node_id: null },
    });
  }
  const nodes = new Nodes(ctx);
  // SSH routes first: "/api/nodes/ssh/probe" must not be taken for a node id.
  registerSsh(ctx, nodes);
  registerNodes(ctx, nodes);
  registerCloudWatch(ctx, nodes);
  registerChat(ctx);
  registerCodemap(ctx);
  nodes.resumeAll();
}
