import { spawn, type ChildProcess } from 'node:child_process';
import crypto from 'node:crypto';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Context } from '../context.js';
import { extraOrigins } from '../origins.js';
import { makePrivateDir } from '../store.js';
import { isRefusedPort } from './transport.js';

/** The entry point of this very devcore; a node core is another run of it. */
const MAIN_JS = fileURLToPath(new URL('../main.js', import.meta.url));

export interface NodeCoreSpec {
  nodeId: string;
  /** Folder the node core keeps its state in (under the parent's data folder). */
  dataDir: string;
  apiToken: string;
  reviewToken: string;
  /** Port to listen on; a free one is picked when absent or taken. */
  port?: number;
}

export interface RunningCore {
  url: string;
  port: number;
  apiToken: string;
  reviewToken: string;
  pid: number;
}

/** Fresh 64-hex token, as the shell makes them for the local core. */
export function newToken(): string {
  return crypto.randomBytes(32).toString('hex');
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as net.AddressInfo).port;
      srv.close(() => resolve(port));
    });
  });
}

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.unref();
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}

/** GET /api/health with a short time limit; true on a 200 answer. */
export async function healthy(url: string, token: string, timeoutMs = 1500): Promise<boolean> {
  try {
    const res = await fetch(`${url}/api/health`, {
      headers: { Authorization: `Bearer ${token}` },
      signal: AbortSignal.timeout(timeoutMs),
    });
    await res.arrayBuffer();
    return res.ok;
  } catch {
    return false;
  }
}

interface Entry {
  child: ChildProcess;
  core: RunningCore;
  exited: Promise<void>;
  tail: string[];
}

/**
 * The node cores this devcore runs: each a second devcore process on its own loopback port with
 * its own tokens and data folder. They live no longer than this devcore: they are stopped at
 * shutdown, and each one also watches its stdin pipe from us, so even a killed parent takes them
 * down (the lifeline, see lifeline.ts).
 */
export interface NodeCoresOptions {
  /** Whether a port can be bound now (a test can make it answer wrongly). */
  portFree?: (port: number) => Promise<boolean>;
}

/** A node core found its port taken when it came to bind it. */
class PortTaken extends Error {}

/** Ports tried before a start gives up. */
const PORT_ATTEMPTS = 5;

export class NodeCores {
  private readonly running = new Map<string, Entry>();
  private readonly starting = new Map<string, Promise<RunningCore>>();
  private stopping = false;
  private readonly portFree: (port: number) => Promise<boolean>;

  constructor(
    private readonly ctx: Context,
    options: NodeCoresOptions = {},
  ) {
    this.portFree = options.portFree ?? portFree;
    ctx.onShutdown(() => this.stopAll());
  }

  get(nodeId: string): RunningCore | undefined {
    return this.running.get(nodeId)?.core;
  }

  /** Nodes whose core is starting or running. */
  ids(): string[] {
    return [...new Set([...this.starting.keys(), ...this.running.keys()])];
  }

  /** The start in progress for a node, if any. */
  pending(nodeId: string): Promise<RunningCore> | undefined {
    return this.starting.get(nodeId);
  }

  isRunning(nodeId: string): boolean {
    const e = this.running.get(nodeId);
    return !!e && e.child.exitCode === null && e.child.signalCode === null;
  }

  /** Starts the node's core unless it runs already; one start at a time per node. */
  ensure(spec: NodeCoreSpec): Promise<RunningCore> {
    // A core is in the running table from its spawn on, before it answers: while its start is
    // pending, callers wait for that start rather than get an address that refuses them.
    const pending = this.starting.get(spec.nodeId);
    if (pending) return pending;
    if (this.isRunning(spec.nodeId)) return Promise.resolve(this.running.get(spec.nodeId)!.core);
    const p = this.start(spec).finally(() => this.starting.delete(spec.nodeId));
    this.starting.set(spec.nodeId, p);
    return p;
  }

  /**
   * Starts the node core on the asked port when free, else on a free one. A port is only known
   * free until someone else binds it, which can happen before the child does: then the child
   * exits with EADDRINUSE and the start is tried again on another port.
   */
  private async start(spec: NodeCoreSpec): Promise<RunningCore> {
    for (let attempt = 1; ; attempt++) {
      // A port the HTTP client refuses could never pass the health check: another one is taken.
      const asked = spec.port && !isRefusedPort(spec.port) ? spec.port : undefined;
      const port =
        attempt === 1 && asked && (await this.portFree(asked)) ? asked : await freePort();
      try {
        return await this.startOn(spec, port);
      } catch (err) {
        if (!(err instanceof PortTaken) || attempt >= PORT_ATTEMPTS) throw err;
        this.ctx.log(
          `node core ${spec.nodeId}: port ${port} was taken before it could bind it; trying another`,
        );
      }
    }
  }

  private async startOn(spec: NodeCoreSpec, port: number): Promise<RunningCore> {
    if (this.stopping) throw new Error('The development core is stopping.');
    makePrivateDir(spec.dataDir);
    const env: NodeJS.ProcessEnv = {};
    // The node core gets a clean environment: none of this devcore's scenario knobs (a failing
    // health check or an exit code meant for the local core must not hit its nodes).
    for (const [k, v] of Object.entries(this.ctx.config.env)) {
      if (!k.startsWith('DEVCORE_') && !k.startsWith('TOVRA_') && k !== 'SENTRY_DSN') env[k] = v;
    }
    Object.assign(env, {
      TOVRA_API_TOKEN: spec.apiToken,
      TOVRA_REVIEW_TOKEN: spec.reviewToken,
      TOVRA_TELEMETRY: 'off',
      DEVCORE_DATA_DIR: spec.dataDir,
      DEVCORE_SCENARIO: 'node',
      DEVCORE_SPEED: String(this.ctx.config.speed),
      DEVCORE_UI_DIST: this.ctx.config.uiDist,
      DEVCORE_NODE_ID: spec.nodeId,
      DEVCORE_EXIT_WITH_PARENT: '1',
      // A page served by this core (the browser view) reaches the node as the desktop page does.
      DEVCORE_ALLOW_ORIGINS: [
        ...extraOrigins(),
        `http://127.0.0.1:${this.ctx.config.port}`,
        `http://localhost:${this.ctx.config.port}`,
      ].join(','),
    });
    const child = spawn(process.execPath, [MAIN_JS, '--port', String(port)], {
      cwd: spec.dataDir,
      env,
      stdio: ['pipe', 'ignore', 'pipe'],
    });
    const tail: string[] = [];
    child.stderr!.setEncoding('utf8');
    child.stderr!.on('data', (chunk: string) => {
      for (const line of chunk.split('\n')) if (line.trim()) tail.push(line);
      tail.splice(0, Math.max(0, tail.length - 20));
    });
    // The pipe is the lifeline; it is never written to. Its errors (the child gone) are expected.
    child.stdin!.on('error', () => {});
    const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
    const stderrClosed = new Promise<void>((resolve) =>
      child.stderr!.once('close', () => resolve()),
    );
    const url = `http://127.0.0.1:${port}`;
    const core: RunningCore = {
      url,
      port,
      apiToken: spec.apiToken,
      reviewToken: spec.reviewToken,
      pid: child.pid ?? 0,
    };
    const entry: Entry = { child, core, exited, tail };
    this.running.set(spec.nodeId, entry);
    child.once('exit', (code, signal) => {
      if (this.running.get(spec.nodeId) === entry) this.running.delete(spec.nodeId);
      if (!this.stopping) this.ctx.log(`node core ${spec.nodeId} exited (${signal ?? code})`);
    });

    // Wait until it answers its health check, or gives up by exiting.
    const deadline = Date.now() + 30_000;
    let gone = false;
    void exited.then(() => (gone = true));
    while (Date.now() < deadline) {
      if (gone) break;
      if (await healthy(url, spec.apiToken, 1000)) return core;
      await new Promise((r) => setTimeout(r, 100));
    }
    await this.stop(spec.nodeId);
    // Its last words may still be in the pipe when it has exited.
    if (gone) await Promise.race([stderrClosed, new Promise((r) => setTimeout(r, 500))]);
    if (gone && tail.some((line) => line.includes('EADDRINUSE')))
      throw new PortTaken(`port ${port} is in use`);
    const why = tail.slice(-3).join(' / ');
    throw new Error(
      gone
        ? `The node core exited during start-up${why ? `: ${why}` : '.'}`
        : 'The node core did not answer its health check within 30 seconds.',
    );
  }

  /** Stops one node core: SIGTERM, then SIGKILL when it has not gone within 3 seconds. */
  async stop(nodeId: string): Promise<void> {
    const e = this.running.get(nodeId);
    if (!e) return;
    this.running.delete(nodeId);
    if (e.child.exitCode !== null || e.child.signalCode !== null) return;
    e.child.kill('SIGTERM');
    const timer = setTimeout(() => e.child.kill('SIGKILL'), 3000);
    await e.exited;
    clearTimeout(timer);
  }

  async stopAll(): Promise<void> {
    this.stopping = true;
    await Promise.allSettled([...this.starting.values()]);
    await Promise.all([...this.running.keys()].map((id) => this.stop(id)));
  }

  /** Where a node's core keeps its state. */
  static dataDirFor(ctx: Context, nodeId: string): string {
    return path.join(ctx.config.dataDir, 'nodes', nodeId);
  }
}
