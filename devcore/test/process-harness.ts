/*
 * The built devcore started as its own process, the way the shell starts it: `--port`, the two
 * tokens, telemetry off, a data folder as the working folder. For tests about what only a real
 * process shows: its exit, its stderr, a kill, a restart on the same folder.
 */
import assert from 'node:assert/strict';
import { spawn, type ChildProcess } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** The built entry point (this file runs from dist/test, next to dist/src). */
export const MAIN_JS = fileURLToPath(new URL('../src/main.js', import.meta.url));

export type Json = Record<string, any>;

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address() as net.AddressInfo;
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface Core {
  child: ChildProcess;
  url: string;
  api: string;
  review: string;
  dir: string;
  /** Everything the core wrote to stderr, for failure messages. */
  log: () => string;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

export interface LaunchOptions {
  env?: Record<string, string>;
  /** The program and its leading arguments; `--port <port>` is appended. */
  command?: string[];
  /** Data folder (a fresh temporary one when absent). */
  dir?: string;
}

/** A fresh temporary data folder. */
export function freshDir(prefix = 'devcore-process-'): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/** Spawns the core on a free port; answers the core at once, before it is known to be up. */
async function spawnCore(o: LaunchOptions): Promise<Core> {
  const { env: extraEnv = {}, command = [process.execPath, MAIN_JS] } = o;
  const dir = o.dir ?? freshDir();
  const env: NodeJS.ProcessEnv = {};
  // Knobs the test runner happens to carry (its own included) must not change the core under test.
  for (const [k, v] of Object.entries(process.env)) {
    if (!k.startsWith('DEVCORE_') && !k.startsWith('TOVRA_') && k !== 'NODE_TEST_CONTEXT')
      env[k] = v;
  }
  const api = crypto.randomBytes(32).toString('hex');
  const review = crypto.randomBytes(32).toString('hex');
  Object.assign(env, {
    TOVRA_API_TOKEN: api,
    TOVRA_REVIEW_TOKEN: review,
    TOVRA_TELEMETRY: 'off',
    DEVCORE_SPEED: '50',
    ...extraEnv,
  });
  const port = await freePort();
  const child = spawn(command[0]!, [...command.slice(1), '--port', String(port)], {
    cwd: dir,
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (s: string) => (log += s));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
    child.once('close', (code, signal) => resolve({ code, signal })),
  );
  return { child, url: `http://127.0.0.1:${port}`, api, review, dir, log: () => log, exited };
}

/**
 * Starts the core and waits until it answers its health check. Picking a free port races with
 * everything else on the machine, so a core that finds its port taken is started again.
 */
export async function launch(o: LaunchOptions = {}): Promise<Core> {
  const dir = o.dir ?? freshDir();
  let lastLog = '';
  for (let attempt = 0; attempt < 3; attempt++) {
    const core = await spawnCore({ ...o, dir });
    let gone = false;
    void core.exited.then(() => (gone = true));
    const deadline = Date.now() + 20_000;
    while (!gone && Date.now() < deadline) {
      const res = await fetch(`${core.url}/api/health`, {
        signal: AbortSignal.timeout(1000),
      }).catch(() => null);
      if (res?.ok) {
        const body = (await res.json()) as Json;
        assert.equal(typeof body.version, 'string', 'the health check answers a version');
        return core;
      }
      await res?.arrayBuffer();
      await sleep(50);
    }
    if (!gone) {
      core.child.kill('SIGKILL');
      await core.exited;
      throw new Error(`the devcore did not answer its health check within 20 s:\n${core.log()}`);
    }
    const { code } = await core.exited;
    if (!core.log().includes('EADDRINUSE'))
      throw new Error(
        `the devcore exited with code ${code} before answering its health check:\n${core.log()}`,
      );
    lastLog = core.log();
  }
  throw new Error(`the devcore found its port taken three times:\n${lastLog}`);
}

/** Starts a core that is expected to refuse to start; answers how it exited and what it said. */
export async function launchExpectingExit(
  o: LaunchOptions & { dir: string },
): Promise<{ code: number | null; log: string }> {
  const core = await spawnCore(o);
  const timer = setTimeout(() => core.child.kill('SIGKILL'), 20_000);
  const { code, signal } = await core.exited;
  clearTimeout(timer);
  assert.equal(signal, null, `the devcore was killed instead of exiting:\n${core.log()}`);
  return { code, log: core.log() };
}

/** Ends a core that a test left running, and its data folder; its node cores follow it. */
export async function dispose(core: Core | undefined, keepDir = false): Promise<void> {
  if (!core) return;
  if (core.child.exitCode === null && core.child.signalCode === null) {
    core.child.kill('SIGTERM');
    const timer = setTimeout(() => core.child.kill('SIGKILL'), 5000);
    await core.exited;
    clearTimeout(timer);
  }
  if (!keepDir) fs.rmSync(core.dir, { recursive: true, force: true });
}

/** A client holding only the tokens. */
export function client(core: Core) {
  return async (
    method: string,
    p: string,
    body?: unknown,
    opts: { review?: boolean; signal?: AbortSignal } = {},
  ) => {
    const headers: Record<string, string> = { Authorization: `Bearer ${core.api}` };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (opts.review) {
      headers['X-Tovra-Review-Request'] = '1';
      headers['X-Tovra-Review-Token'] = core.review;
    }
    return fetch(core.url + p, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: opts.signal,
    });
  };
}

/** Answers the parsed JSON of a reply after checking its status (the body is shown when it differs). */
export async function expectJson(res: Response | Promise<Response>, status = 200): Promise<Json> {
  const r = await res;
  const text = await r.text();
  assert.equal(r.status, status, `${r.url}: ${text}`);
  return JSON.parse(text) as Json;
}

export async function until<T>(
  what: string,
  fn: () => Promise<T | undefined>,
  ms: number,
): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v !== undefined) return v;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(50);
  }
}
