import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  freePort,
  launchBrowser,
  openApp,
  screenshot,
  startDevcore,
  type DevcoreHandle,
} from './harness';

// The shell's content-security policy, added to the browser view's page so the maps are proven
// to draw (layout worker included) under it.
const SHELL_CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: blob:; connect-src 'self' ipc: tovra://localhost http://127.0.0.1:* ws://127.0.0.1:* https: wss:";

let core: DevcoreHandle;
let browser: Browser;
let page: Page;
const problems: string[] = [];
const workers: string[] = [];

async function withPolicy(p: Page): Promise<void> {
  await p.route('**/*', async (route) => {
    if (route.request().resourceType() !== 'document') return route.continue();
    const response = await route.fetch();
    await route.fulfill({
      response,
      headers: { ...response.headers(), 'content-security-policy': SHELL_CSP },
    });
  });
  // Policy refusals and uncaught errors; the live event stream's own connection noise is not ours.
  p.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  p.on('pageerror', (e) => problems.push(String(e)));
  p.on('worker', (w) => workers.push(w.url()));
  await p.reload();
}

/** Left edge of the canvas node whose kind line reads `kind` (first match). */
async function nodeX(kind: string): Promise<number> {
  const box = await page
    .locator('.sysmap-node', {
      has: page.locator('.sysmap-node-kind', { hasText: new RegExp(`^${kind}$`, 'i') }),
    })
    .first()
    .boundingBox();
  return box!.x;
}

describe('maps in Chromium', () => {
  beforeAll(async () => {
    core = await startDevcore();
    browser = await launchBrowser();
    page = await openApp(browser, core, '#/');
    // The default window: the demo map spans ten layers, wider than its canvas shows at 0.2, and
    // is still seen whole at first.
    await page.setViewportSize({ width: 1280, height: 780 });
    await withPolicy(page);
  });

  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });

  describe('system map', () => {
    it("lays out the devcore's topology in tier columns, in a worker, under the shell's policy", async () => {
      await page.evaluate(() => (window.location.hash = '#/topology'));
      await page.getByRole('heading', { name: 'System map' }).waitFor();
      // Once positions exist the nodes leave the pile at the origin.
      await page.waitForFunction(
        () => {
          const xs = [...document.querySelectorAll('.react-flow__node')].map(
            (n) => (n as HTMLElement).style.transform,
          );
          return xs.length > 3 && new Set(xs).size > 3;
        },
        undefined,
        { timeout: 30_000 },
      );
      expect(workers.some((u) => u.includes('layout.worker'))).toBe(true);
      // The first fit shows every node whole inside the canvas.
      const outside = await page.evaluate(() => {
        const canvas = document.querySelector('.sysmap-canvas')!.getBoundingClientRect();
        return [...document.querySelectorAll('.react-flow__node')].filter((n) => {
          const r = n.getBoundingClientRect();
          return (
            r.left < canvas.left - 0.5 ||
            r.right > canvas.right + 0.5 ||
            r.top < canvas.top - 0.5 ||
            r.bottom > canvas.bottom + 0.5
          );
        }).length;
      });
      expect(outside).toBe(0);
      expect(await page.locator('.react-flow__attribution').count()).toBe(0);
      expect(await page.locator('.react-flow__controls-interactive').count()).toBe(0);
      expect(await page.locator('.react-flow__minimap').count()).toBe(1);
      await expect
        .poll(() => page.locator('.pf-sub').textContent(), { timeout: 10_000 })
        .toMatch(/^\d+ components · \d+ links · v\d+ · discovered /);

      // Tier columns run left to right: edge, frontend, service, data, observability.
      const domain = await nodeX('domain');
      const frontend = await nodeX('frontend');
      const workload = await nodeX('workload');
      const database = await nodeX('database');
      const tracking = await nodeX('error tracking');
      expect(domain).toBeLessThan(frontend);
      expect(frontend).toBeLessThan(workload);
      expect(workload).toBeLessThan(database);
      expect(database).toBeLessThan(tracking);
      // A node without links (the monitors, grouped under observability) keeps its tier column too.
      expect(await nodeX('monitoring')).toBeGreaterThan(database);

      await expect
        .poll(() => page.locator('.sysmap-node.sysmap-incident').count())
        .toBeGreaterThan(0);
      expect(await page.locator('.react-flow__edge.hot.animated').count()).toBeGreaterThan(0);
      expect(await page.locator('.react-flow__edge.inferred').count()).toBeGreaterThan(0);
      expect(await page.getByRole('heading', { name: 'How it fits together' }).count()).toBe(1);
      expect(
        await page
          .getByText('From users who hit errors in Sentry (last 24h) — not total traffic.')
          .count(),
      ).toBe(1);
      await screenshot(page, 'maps-system-map');
      expect(problems).toEqual([]);
    });

    it('a node click opens its panel, whose incident banner navigates to the incident', async () => {
      const node = page.locator('.sysmap-node.sysmap-incident').first();
      const name = (await node.locator('.sysmap-node-name').textContent())!;
      await node.click();
      const panel = page.getByRole('complementary', { name });
      await panel.getByRole('heading', { name }).waitFor();
      await panel.getByRole('heading', { name: 'Links' }).waitFor();
      const banner = panel.getByRole('button', { name: /^Incident \S+ · \w+/ });
      const text = (await banner.textContent())!;
      const id = /^Incident (\S+) ·/.exec(text)![1]!;
      await screenshot(page, 'maps-system-map-node');
      await banner.click();
      await page.waitForFunction((want) => window.location.hash === `#/incidents/${want}`, id);
      expect(problems).toEqual([]);
    });
  });

  describe('code map', () => {
    it('scans the configured repositories and draws their modules', async () => {
      await page.evaluate(() => (window.location.hash = '#/overview/code'));
      await page.getByRole('heading', { name: 'No scan yet' }).waitFor();
      await page.getByRole('button', { name: 'Scan repositories' }).click();
      const card = page.getByRole('region', { name: /^Code map of / });
      await card.waitFor({ timeout: 15_000 });
      // The scan is followed by the 5-second poll until the modules arrive and are laid out.
      await page.waitForFunction(
        () => {
          const xs = [...document.querySelectorAll('.codemap-canvas .react-flow__node')].map(
            (n) => (n as HTMLElement).style.transform,
          );
          return xs.length > 3 && new Set(xs).size > 3;
        },
        undefined,
        { timeout: 30_000 },
      );
      await card.getByText('ready', { exact: true }).waitFor({ timeout: 15_000 });
      const kinds = await page
        .getByRole('list', { name: 'Module kinds' })
        .getByRole('listitem')
        .allTextContents();
      expect(kinds.length).toBeGreaterThan(2);
      await screenshot(page, 'maps-code-map');

      await page
        .locator('.codemap-node', {
          has: page.locator('.codemap-node-name', { hasText: /^checkout$/ }),
        })
        .click();
      const panel = page.getByRole('complementary', { name: 'Module checkout' });
      await panel.getByRole('heading', { name: 'Uses' }).waitFor();
      expect(await panel.locator('.codemap-evidence').count()).toBeGreaterThan(0);
      expect(
        await panel.getByRole('link', { name: 'Ask Tovra about this module' }).getAttribute('href'),
      ).toBe('#/chat/module/checkout');
      expect(await page.locator('.codemap-node.selected').count()).toBe(1);
      expect(
        await page.locator('.codemap-canvas .react-flow__edge.highlighted').count(),
      ).toBeGreaterThan(0);
      await screenshot(page, 'maps-code-map-module');
      expect(problems).toEqual([]);
    });
  });
});

// ---------------------------------------------------------------------------------------------
// The same maps in WebKitGTK (the shell's web view engine), driven through WebKitWebDriver and
// WebKitGTK's MiniBrowser under Xvfb. Skipped where those are not installed.

const WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver';
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';
const hasWebKit =
  fs.existsSync(WEBKIT_DRIVER) && fs.existsSync(MINIBROWSER) && fs.existsSync('/usr/bin/xvfb-run');

class WebDriver {
  private constructor(
    private readonly base: string,
    private readonly id: string,
  ) {}

  static async open(base: string): Promise<WebDriver> {
    const body = {
      capabilities: {
        alwaysMatch: {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
        },
      },
    };
    const r = await fetch(`${base}/session`, { method: 'POST', body: JSON.stringify(body) });
    const answer = (await r.json()) as { value: { sessionId: string; message?: string } };
    if (!answer.value.sessionId)
      throw new Error(`WebDriver session refused: ${answer.value.message}`);
    return new WebDriver(base, answer.value.sessionId);
  }

  async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const r = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await r.json()) as { value: T & { error?: string; message?: string } };
    if (!r.ok) throw new Error(`WebDriver ${path}: ${answer.value?.message ?? r.status}`);
    return answer.value;
  }

  run<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }

  async until(script: string, timeoutMs: number, ...args: unknown[]): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (await this.run<boolean>(script, ...args)) return;
      await new Promise((r) => setTimeout(r, 250));
    }
    throw new Error(`timed out waiting for: ${script}`);
  }

  async screenshot(name: string): Promise<void> {
    const png = await this.call<string>('GET', '/screenshot');
    const dir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../test-results');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, `${name}.png`), Buffer.from(png, 'base64'));
  }

  close(): Promise<unknown> {
    return fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
  }
}

const LAID_OUT = `
  const xs = [...document.querySelectorAll(arguments[0] + ' .react-flow__node')].map((n) => n.style.transform);
  return xs.length > 3 && new Set(xs).size > 3;`;

describe.skipIf(!hasWebKit)('maps in WebKitGTK', () => {
  let wcore: DevcoreHandle;
  let driverProcess: ChildProcess;
  let driver: WebDriver;

  beforeAll(async () => {
    wcore = await startDevcore();
    const port = await freePort();
    driverProcess = spawn(
      'xvfb-run',
      ['-a', '-s', '-screen 0 1680x1050x24', WEBKIT_DRIVER, `--port=${port}`],
      {
        env: {
          ...process.env,
          WEBKIT_DISABLE_DMABUF_RENDERER: '1',
          DBUS_SESSION_BUS_ADDRESS: 'disabled:',
        },
        stdio: 'ignore',
        detached: true,
      },
    );
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch {
        if (i > 100) throw new Error('WebKitWebDriver did not start');
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    driver = await WebDriver.open(base);
    await driver.call('POST', '/window/rect', { width: 1680, height: 1050 });
    const fragment = `#tovra-token=${wcore.token}&tovra-review=${wcore.reviewToken}`;
    await driver.call('POST', '/url', { url: `${wcore.url}/${fragment}` });
    await driver.until("return !location.hash.includes('tovra-token')", 20_000);
  }, 90_000);

  afterAll(async () => {
    await driver?.close().catch(() => undefined);
    // xvfb-run leads its own process group: end the server, the driver and the browser with it.
    if (driverProcess?.pid) process.kill(-driverProcess.pid, 'SIGTERM');
    await wcore?.stop();
  });

  it('lays out the system map and opens the incident from a node', async () => {
    await driver.run("location.hash = '#/topology'");
    await driver.until(LAID_OUT, 60_000, '.sysmap-canvas');
    expect(
      await driver.run<number>(
        "return document.querySelectorAll('.sysmap-node.sysmap-incident').length",
      ),
    ).toBeGreaterThan(0);
    await driver.screenshot('maps-webkit-system-map');
    await driver.run("document.querySelector('.sysmap-node.sysmap-incident').click()");
    await driver.until("return !!document.querySelector('.sysmap-incident-btn')", 10_000);
    const id = await driver.run<string>(
      "return /^Incident (\\S+) ·/.exec(document.querySelector('.sysmap-incident-btn').textContent)[1]",
    );
    await driver.screenshot('maps-webkit-system-map-node');
    await driver.run("document.querySelector('.sysmap-incident-btn').click()");
    await driver.until('return location.hash === arguments[0]', 10_000, `#/incidents/${id}`);
  }, 90_000);

  it('scans and draws the code map', async () => {
    await driver.run("location.hash = '#/overview/code'");
    await driver.until(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Scan repositories')",
      20_000,
    );
    await driver.run(
      "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Scan repositories').click()",
    );
    await driver.until(LAID_OUT, 60_000, '.codemap-canvas');
    await driver.screenshot('maps-webkit-code-map');
  }, 90_000);
});
