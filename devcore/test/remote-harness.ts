import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readConfig } from '../src/config.js';
import { freePort } from '../src/remote/nodecore.js';
import { startDevcore, type Devcore } from '../src/server.js';

export const API = 'a'.repeat(64);
export const REVIEW = 'b'.repeat(64);

/** A project as it sits in the state file before the core starts. */
export const PROJECT = {
  id: 'acme',
  name: 'Acme storefront',
  domains: ['shop.acme.test'],
  repos: ['acme/storefront'],
  namespaces: [],
  watcher: { kind: 'local', node_id: null },
  created_at: 1,
  updated_at: 1,
};

/** A fresh data folder holding one project (and whatever else `state` adds). */
export function seededDir(state: Record<string, unknown> = {}): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-remote-'));
  fs.writeFileSync(
    path.join(dir, 'devcore-state.json'),
    JSON.stringify({ projects: { list: [PROJECT], active: PROJECT.id }, ...state }),
  );
  return dir;
}

export interface Running {
  core: Devcore;
  url: string;
  dir: string;
  /** Request with the API token; JSON body when given. */
  call(method: string, p: string, body?: unknown, init?: RequestInit): Promise<Response>;
  stop(): Promise<void>;
}

/** Starts a devcore in this process on a free port, fast (speed 50 unless told). */
export async function start(env: Record<string, string> = {}, dir = seededDir()): Promise<Running> {
  const port = await freePort();
  const config = readConfig(['--port', String(port)], {
    ...process.env,
    TOVRA_API_TOKEN: API,
    TOVRA_REVIEW_TOKEN: REVIEW,
    DEVCORE_DATA_DIR: dir,
    DEVCORE_SCENARIO: 'first-run',
    DEVCORE_SPEED: '50',
    ...env,
  });
  const core = await startDevcore(config);
  const url = `http://127.0.0.1:${port}`;
  return {
    core,
    url,
    dir,
    call: (method, p, body, init = {}) =>
      fetch(url + p, {
        method,
        ...init,
        headers: {
          Authorization: `Bearer ${API}`,
          ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
          ...(init.headers as Record<string, string> | undefined),
        },
        body: body !== undefined ? JSON.stringify(body) : undefined,
      }),
    async stop() {
      await core.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Splits a streamed answer into its messages; fails on anything that is not "data: " + JSON + blank line. */
export function parseFrames(text: string): Record<string, unknown>[] {
  if (!text.endsWith('\n\n'))
    throw new Error(`stream does not end with a blank line: ${JSON.stringify(text.slice(-40))}`);
  return text
    .slice(0, -2)
    .split('\n\n')
    .map((block) => {
      if (!block.startsWith('data: ') || block.includes('\n'))
        throw new Error(`bad frame: ${JSON.stringify(block)}`);
      return JSON.parse(block.slice(6)) as Record<string, unknown>;
    });
}

/** Reads a stream until `until` says stop (then aborts) or it ends; returns the messages seen. */
export async function readStream(
  res: Response,
  ctl: AbortController,
  until: (m: Record<string, unknown>) => boolean = () => false,
): Promise<Record<string, unknown>[]> {
  const reader = res.body!.getReader();
  const dec = new TextDecoder();
  let buf = '';
  const seen: Record<string, unknown>[] = [];
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buf += dec.decode(value, { stream: true });
      let i: number;
      while ((i = buf.indexOf('\n\n')) >= 0) {
        const block = buf.slice(0, i);
        buf = buf.slice(i + 2);
        const m = JSON.parse(block.replace(/^data: /, '')) as Record<string, unknown>;
        seen.push(m);
        if (until(m)) {
          ctl.abort();
          return seen;
        }
      }
    }
  } catch (err) {
    if (!ctl.signal.aborted) throw err;
  }
  return seen;
}

export const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls `fn` until it returns a value other than undefined, or fails after `ms`. */
export async function eventually<T>(
  fn: () => Promise<T | undefined> | T | undefined,
  ms = 10_000,
  what = 'condition',
): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v !== undefined) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await wait(50);
  }
}

/** True while a process with this id exists. */
export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
