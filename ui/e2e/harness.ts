import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '..');
const devcoreMain = path.resolve(uiRoot, '../devcore/dist/src/main.js');
const resultsDir = path.resolve(uiRoot, 'test-results');

export interface DevcoreHandle {
  url: string;
  port: number;
  token: string;
  reviewToken: string;
  dataDir: string;
  /** Everything the core has written to stdout and stderr so far. */
  log(): string;
  stop(): Promise<void>;
}

export interface DevcoreOptions {
  env?: Record<string, string>;
  /** Reuse a port and data folder, e.g. to bring a stopped core back. */
  port?: number;
  dataDir?: string;
  token?: string;
  reviewToken?: string;
}

// Everything started here is ended when the test process ends, even after a failed test.
const running = new Set<ChildProcess>();
const tempDirs = new Set<string>();
const browsers = new Set<Browser>();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address() as net.AddressInfo;
      srv.close(() => resolve(port));
    });
  });
}

async function waitHealthy(url: string, child: ChildProcess, output: () => string): Promise<void> {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null)
      throw new Error(`devcore exited with ${child.exitCode}:\n${output()}`);
    try {
      const r = await fetch(`${url}/api/health`);
      if (r.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`devcore did not become healthy:\n${output()}`);
}

/** Starts the built devcore on a free port with fresh tokens and its own data folder. */
export async function startDevcore(opts: DevcoreOptions = {}): Promise<DevcoreHandle> {
  if (!fs.existsSync(devcoreMain)) {
    throw new Error(`${devcoreMain} is missing: build it with "cd devcore && npx tsc -p ."`);
  }
  const port = opts.port ?? (await freePort());
  const token = opts.token ?? randomBytes(32).toString('hex');
  const reviewToken = opts.reviewToken ?? randomBytes(32).toString('hex');
  let dataDir = opts.dataDir;
  if (!dataDir) {
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra-e2e-'));
    tempDirs.add(dataDir);
  }
  let log = '';
  const child = spawn(process.execPath, [devcoreMain, '--port', String(port)], {
    cwd: dataDir,
    env: {
      ...process.env,
      TOVRA_API_TOKEN: token,
      TOVRA_REVIEW_TOKEN: reviewToken,
      TOVRA_TELEMETRY: 'off',
      DEVCORE_DATA_DIR: dataDir,
      DEVCORE_UI_DIST: path.join(uiRoot, 'dist'),
      DEVCORE_SPEED: '20',
      ...opts.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.stdout?.on('data', (d: Buffer) => (log += d.toString()));
  child.stderr?.on('data', (d: Buffer) => (log += d.toString()));
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitHealthy(url, child, () => log);
  } catch (err) {
    child.kill('SIGKILL');
    running.delete(child);
    throw err;
  }
  const dir = dataDir;
  return {
    url,
    port,
    token,
    reviewToken,
    dataDir: dir,
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise<void>((r) => child.once('exit', () => r()));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      // The data folder stays until the test process ends: a test may start the core again on it.
      running.delete(child);
    },
  };
}

/** Debian's Chromium, headless; playwright gives every launch a fresh temporary profile. */
export async function launchBrowser(opts: { args?: string[] } = {}): Promise<Browser> {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...(opts.args ?? []),
    ],
  });
  browsers.add(browser);
  browser.once('disconnected', () => browsers.delete(browser));
  return browser;
}

/** Opens the browser view with the core's tokens in the fragment, then goes to `hash`. */
export async function openApp(
  browser: Browser,
  core: Pick<DevcoreHandle, 'url' | 'token' | 'reviewToken'>,
  hash = '#/',
  opts: { viewport?: { width: number; height: number } } = {},
): Promise<Page> {
  const context = await browser.newContext({
    viewport: opts.viewport ?? { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  const fragment = `#tovra-token=${encodeURIComponent(core.token)}&tovra-review=${encodeURIComponent(core.reviewToken)}`;
  await page.goto(`${core.url}/${fragment}`);
  // The app replaces the token fragment by "#/" once it has stored the tokens.
  await page.waitForFunction(() => !window.location.hash.includes('tovra-token'));
  if (hash !== '#/') {
    await page.evaluate((h) => {
      window.location.hash = h;
    }, hash);
  }
  return page;
}

/** Saves a full-window screenshot as ui/test-results/<name>.png and returns its path. */
export async function screenshot(page: Page, name: string): Promise<string> {
  fs.mkdirSync(resultsDir, { recursive: true });
  const file = path.join(resultsDir, `${name.replace(/[^\w.-]+/g, '-')}.png`);
  await page.screenshot({ path: file, fullPage: false });
  return file;
}

/**
 * One devcore and one browser for the whole file, started before its first test and stopped after
 * its last; `use` hands them to the file's own variables.
 */
export function shareDevcoreAndBrowser(use: (core: DevcoreHandle, browser: Browser) => void): void {
  let core: DevcoreHandle | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    core = await startDevcore();
    browser = await launchBrowser();
    use(core, browser);
  });
  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });
}
