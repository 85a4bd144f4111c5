import crypto from 'node:crypto';
import fs from 'node:fs';
import type { Context } from '../context.js';
import { LIMITS } from '../limits.js';
import { HttpError } from '../router.js';
import { nowS, validationError } from '../util.js';
import { newToken, NodeCores, type RunningCore } from './nodecore.js';
import { credentialRefusal } from './transport.js';

/** A watcher node as this core keeps it. Tokens of node cores we run are never persisted. */
export interface NodeRec {
  id: string;
  project_id: string;
  name: string;
  kind: 'ssh' | 'self_deployed';
  strategy?: string;
  url?: string;
  version?: string;
  last_seen: number | null;
  status: 'online' | 'offline' | 'unknown';
  error?: string;
  /** True when this devcore runs the node's core itself (simulated install or deployment). */
  managed: boolean;
  /** Port asked for at registration, tried again on restarts. */
  port?: number;
  created_at: number;
  /** Only for a core that runs elsewhere: we cannot mint its tokens, so we must keep them. */
  api_token?: string;
  review_token?: string;
}

interface NodesState {
  nodes: NodeRec[];
}

/** Node records, the node cores behind them, and their connections. */
export class Nodes {
  readonly cores: NodeCores;
  private readonly state: NodesState;
  /** Tokens of the node cores we run, for this run only. */
  private readonly tokens = new Map<string, { api: string; review: string }>();
  /** Nodes being registered: not listed yet, but each may run a core, so they count against the limit. */
  private readonly reserved = new Set<string>();

  constructor(private readonly ctx: Context) {
    this.cores = new NodeCores(ctx);
    this.state = ctx.store.section<NodesState>('remote.nodes', () => ({ nodes: [] }));
  }

  list(projectId?: string | null): NodeRec[] {
    return this.state.nodes.filter((n) => !projectId || n.project_id === projectId);
  }

  find(id: string): NodeRec | undefined {
    return this.state.nodes.find((n) => n.id === id);
  }

  require(id: string): NodeRec {
    const n = this.find(id);
    if (!n) throw new HttpError(404, `Watcher node ${id} not found.`);
    return n;
  }

  newId(): string {
    let id: string;
    do id = `node-${crypto.randomBytes(3).toString('hex')}`;
    while (this.find(id));
    return id;
  }

  /**
   * Holds a place for a new node, or refuses with 422 when the core already has as many as it
   * keeps. Each managed node runs a core of its own, so the count bounds the processes too.
   */
  reserve(id: string): void {
    this.checkRoom(id);
    this.reserved.add(id);
  }

  /**
   * Nodes listed, being registered, or with a core starting or running for a node not listed yet
   * (an SSH install starts its core before it saves the node).
   */
  private count(): number {
    const unlisted = new Set(this.reserved);
    for (const id of this.cores.ids()) if (!this.find(id)) unlisted.add(id);
    return this.state.nodes.length + unlisted.size;
  }

  private checkRoom(id: string): void {
    if (this.reserved.has(id) || this.find(id) || this.cores.ids().includes(id)) return;
    if (this.count() >= LIMITS.nodes) {
      const msg = `This core already has ${LIMITS.nodes} watcher nodes, the most it keeps; use one of them for this project`;
      throw validationError([{ loc: ['body'], msg, type: 'too_long' }]);
    }
  }

  /** Gives back the place of a node that was not added after all. */
  release(id: string): void {
    this.reserved.delete(id);
  }

  /** Adds a node whose core this devcore already started (`core`) or that runs elsewhere. */
  add(rec: Omit<NodeRec, 'created_at' | 'last_seen' | 'status'>, core?: RunningCore): NodeRec {
    const full: NodeRec = {
      ...rec,
      created_at: nowS(),
      last_seen: core ? nowS() : null,
      status: core ? 'online' : 'unknown',
    };
    if (core) {
      full.url = core.url;
      full.port = core.port;
      this.tokens.set(full.id, { api: core.apiToken, review: core.reviewToken });
    }
    this.state.nodes.push(full);
    this.reserved.delete(full.id);
    this.ctx.store.changed();
    return full;
  }

  /** Starts (or restarts) a node core for a managed node, with the given or fresh tokens. */
  async startManaged(
    node: NodeRec,
    tokens?: { api: string; review: string },
  ): Promise<RunningCore> {
    // A node not listed yet is a new one: it needs room (an SSH install comes here first). Its
    // core, once starting, counts until it is stopped.
    this.checkRoom(node.id);
    const t = tokens ?? this.tokens.get(node.id) ?? { api: newToken(), review: newToken() };
    const core = await this.cores.ensure({
      nodeId: node.id,
      dataDir: NodeCores.dataDirFor(this.ctx, node.id),
      apiToken: t.api,
      reviewToken: t.review,
      port: node.port,
    });
    this.tokens.set(node.id, { api: core.apiToken, review: core.reviewToken });
    if (node.url !== core.url || node.status !== 'online') {
      node.url = core.url;
      node.status = 'online';
      node.last_seen = nowS();
      delete node.error;
      this.ctx.store.changed();
    }
    return core;
  }

  /** The node's connection; a managed node whose core is down is started again first. */
  async connection(
    node: NodeRec,
  ): Promise<{ url: string; api_token: string; review_token: string }> {
    if (node.managed) {
      try {
        const core = await this.startManaged(node);
        return { url: core.url, api_token: core.apiToken, review_token: core.reviewToken };
      } catch (err) {
        this.markOffline(node, (err as Error).message);
        throw new HttpError(
          502,
          `Watcher node ${node.name} could not be started: ${(err as Error).message}`,
        );
      }
    }
    const why = refusalFor(node);
    if (why) throw new HttpError(409, `Watcher node ${node.name} cannot be used: ${why}`);
    return {
      url: node.url ?? '',
      api_token: node.api_token ?? '',
      review_token: node.review_token ?? '',
    };
  }

  /** Asks each node's core for its health, so the list shows what is true now. */
  async refresh(nodes: NodeRec[]): Promise<void> {
    const before = JSON.stringify(nodes);
    await Promise.all(
      nodes.map(async (n) => {
        await this.cores.pending(n.id)?.catch(() => undefined);
        const token = n.managed ? this.tokens.get(n.id)?.api : n.api_token;
        if (n.managed && !this.cores.isRunning(n.id)) {
          if (n.status === 'online') this.markOffline(n, 'The node core is not running.');
          return;
        }
        if (!n.url || !token) return;
        // Asking for its health sends the node's token: not in clear to another computer.
        const why = refusalFor(n);
        if (why) {
          if (n.error !== why) this.markOffline(n, why);
          return;
        }
        const version = await healthVersion(n.url, token);
        if (version !== null) {
          n.status = 'online';
          n.last_seen = nowS();
          n.version = version || n.version;
          delete n.error;
        } else {
          this.markOffline(n, `No answer from ${n.url}.`);
        }
      }),
    );
    // A list read waits for a write only when it found something new.
    if (JSON.stringify(nodes) !== before) this.ctx.store.changed();
  }

  markOffline(n: NodeRec, error: string): void {
    n.status = 'offline';
    n.error = error;
    this.ctx.store.changed();
  }

  /** Removes a node record and its core (an install that was cancelled). */
  async remove(id: string): Promise<void> {
    await this.cores.stop(id);
    this.tokens.delete(id);
    this.reserved.delete(id);
    const i = this.state.nodes.findIndex((n) => n.id === id);
    if (i >= 0) {
      this.state.nodes.splice(i, 1);
      this.ctx.store.changed();
    }
  }

  /** Starts the cores of managed nodes again after a restart of this devcore. */
  resumeAll(): void {
    // A state from before the limit may hold more nodes than that: only so many cores start.
    let started = 0;
    for (const n of this.state.nodes) {
      if (!n.managed) continue;
      if (started >= LIMITS.nodes) {
        this.markOffline(n, `Not started: this core runs at most ${LIMITS.nodes} node cores.`);
        continue;
      }
      started++;
      n.status = 'unknown';
      this.startManaged(n).catch((err) => this.markOffline(n, (err as Error).message));
    }
  }
}

/** Why this devcore must not send the node's tokens or credentials to it, or null. Nodes we run are local. */
export function refusalFor(node: NodeRec): string | null {
  if (node.managed || !node.url) return null;
  try {
    return credentialRefusal(new URL(node.url));
  } catch {
    return `${node.url} is not a valid address.`;
  }
}

export async function healthVersion(url: string, token: string): Promise<string | null> {
  try {
    const res = await fetch(`${url}/api/health`, {
      headers: { Authorization: `Bearer ${token}` },
      signal: AbortSignal.timeout(1500),
    });
    if (!res.ok) return null;
    const body = (await res.json().catch(() => ({}))) as { version?: unknown };
    return typeof body.version === 'string' ? body.version : '';
  } catch {
    return null;
  }
}

/** Removes the data folder of a node that never came to be. */
export function removeNodeData(dir: string): void {
  fs.rmSync(dir, { recursive: true, force: true });
}
