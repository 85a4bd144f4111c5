import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';
import {
  chromiumOptions,
  freePort,
  startDevcore as start,
  type Devcore,
} from '../../scripts/launch.mjs';

export { freePort };

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '..');
const resultsDir = path.resolve(uiRoot, 'test-results');

export type DevcoreHandle = Devcore;

export interface DevcoreOptions {
  env?: Record<string, string>;
  /** Reuse a port and data folder, e.g. to bring a stopped core back. */
  port?: number;
  dataDir?: string;
  token?: string;
  reviewToken?: string;
}

// Data folders stay until the test process ends: a test may start the core again on one.
const tempDirs = new Set<string>();
process.once('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

/** Starts the built devcore on a free port with fresh tokens and its own data folder. */
export async function startDevcore(opts: DevcoreOptions = {}): Promise<DevcoreHandle> {
  const core = await start({
    ...opts,
    name: 'e2e',
    env: {
      TOVRA_TELEMETRY: 'off',
      DEVCORE_UI_DIST: path.join(uiRoot, 'dist'),
      DEVCORE_SPEED: '20',
      ...opts.env,
    },
  });
  if (!opts.dataDir) tempDirs.add(core.dataDir);
  return core;
}

/**
 * Debian's Chromium, headless, with a fresh context per page (openApp). Without extra arguments
 * this is the run's one Chromium (started by e2e/chromium.setup.ts) shared by every file; closing
 * it only disconnects. Arguments launch a browser of the test's own.
 */
export async function launchBrowser(opts: { args?: string[] } = {}): Promise<Browser> {
  const shared = opts.args?.length ? undefined : inject('chromiumEndpoint');
  return shared ? chromium.connect(shared) : chromium.launch(chromiumOptions(opts.args));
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
