import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { readConfig } from '../src/config.js';
import { startDevcore, type Devcore } from '../src/server.js';

export const TOKEN = 'a'.repeat(64);
export const REVIEW = 'b'.repeat(64);

export interface Running {
  core: Devcore;
  base: string;
  dir: string;
  stop(): Promise<void>;
}

// Folders made for tests go when the test process ends (a test may restart a core on its folder).
const madeDirs: string[] = [];
process.on('exit', () => {
  for (const d of madeDirs) fs.rmSync(d, { recursive: true, force: true });
});

/** A devcore in this process on a free port, with its state in a fresh temporary folder. */
export async function startCore(env: Record<string, string> = {}, dir?: string): Promise<Running> {
  let data = dir;
  if (!data) {
    data = fs.mkdtempSync(path.join(os.tmpdir(), 'devcore-test-'));
    madeDirs.push(data);
  }
  const config = readConfig(['--port', '0'], {
    TOVRA_API_TOKEN: TOKEN,
    TOVRA_REVIEW_TOKEN: REVIEW,
    DEVCORE_DATA_DIR: data,
    DEVCORE_FAULTS: 'off',
    DEVCORE_TEST_HOOKS: '1',
    ...env,
  });
  const core = await startDevcore(config);
  const port = (core.server.address() as AddressInfo).port;
  return {
    core,
    base: `http://127.0.0.1:${port}`,
    dir: data,
    stop: () => core.stop(),
  };
}

export interface CallOptions {
  method?: string;
  body?: unknown;
  review?: boolean | string;
  token?: string | null;
  headers?: Record<string, string>;
}

/** Sends one request and answers its status and parsed body. */
export async function call(
  base: string,
  p: string,
  o: CallOptions = {},
): Promise<{ status: number; body: any; text: string; headers: Headers }> {
  const headers: Record<string, string> = { ...(o.headers ?? {}) };
  if (o.token !== null) headers.Authorization = `Bearer ${o.token ?? TOKEN}`;
  if (o.body !== undefined) headers['Content-Type'] = 'application/json';
  if (o.review) {
    headers['X-Tovra-Review-Request'] = '1';
    headers['X-Tovra-Review-Token'] = typeof o.review === 'string' ? o.review : REVIEW;
  }
  const res = await fetch(base + p, {
    method: o.method ?? 'GET',
    headers,
    body: o.body === undefined ? undefined : JSON.stringify(o.body),
  });
  const text = await res.text();
  let body: any = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = text;
  }
  return { status: res.status, body, text, headers: res.headers };
}

/** Polls until `check` answers a value, or fails after `ms`. */
export async function waitFor<T>(
  what: string,
  check: () => Promise<T | undefined | false>,
  ms = 20000,
): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown;
  while (Date.now() < end) {
    const v = await check();
    if (v) return v;
    last = v;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}
