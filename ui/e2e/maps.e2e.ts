import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

/**
 * The harness's browser, or the same Chromium without its profile argument when this
 * playwright-core refuses "--user-data-dir" in launch (it makes a fresh profile itself).
 */
async function browserForMaps(): Promise<Browser> {
  try {
    return await launchBrowser();
  } catch (err) {
    if (!String(err).includes('userDataDir')) throw err;
    return chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
  }
}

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
    await route.fulfill({ response, headers: { ...response.headers(), 'content-security-policy': SHELL_CSP } });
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
  const box = await page.locator('.sysmap-node', { has: page.locator('.sysmap-node-kind', { hasText: new RegExp(`^${kind}$`, 'i') }) }).first().boundingBox();
  return box!.x;
}

beforeAll(async () => {
  core = await startDevcore();
  browser = await browserForMaps();
  page = await openApp(browser, core, '#/');
  // A roomy desktop window: the demo map spans ten layers, wider than a 1280-px window shows at
  // the smallest zoom.
  await page.setViewportSize({ width: 1680, height: 1050 });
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
    await page.waitForFunction(() => {
      const xs = [...document.querySelectorAll('.react-flow__node')].map((n) => (n as HTMLElement).style.transform);
      return xs.length > 3 && new Set(xs).size > 3;
    }, undefined, { timeout: 30_000 });
    expect(workers.some((u) => u.includes('layout.worker'))).toBe(true);
    expect(await page.locator('.react-flow__attribution').count()).toBe(0);
    expect(await page.locator('.react-flow__controls-interactive').count()).toBe(0);
    expect(await page.locator('.react-flow__minimap').count()).toBe(1);
    await expect.poll(() => page.locator('.pf-sub').textContent(), { timeout: 10_000 }).toMatch(/^\d+ components · \d+ links · v\d+ · discovered /);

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

    await expect.poll(() => page.locator('.sysmap-node.sysmap-incident').count()).toBeGreaterThan(0);
    expect(await page.locator('.react-flow__edge.hot.animated').count()).toBeGreaterThan(0);
    expect(await page.locator('.react-flow__edge.inferred').count()).toBeGreaterThan(0);
    expect(await page.getByRole('heading', { name: 'How it fits together' }).count()).toBe(1);
    expect(await page.getByText('From users who hit errors in Sentry (last 24h) — not total traffic.').count()).toBe(1);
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
    await page.waitForFunction(() => {
      const xs = [...document.querySelectorAll('.codemap-canvas .react-flow__node')].map((n) => (n as HTMLElement).style.transform);
      return xs.length > 3 && new Set(xs).size > 3;
    }, undefined, { timeout: 30_000 });
    await card.getByText('ready', { exact: true }).waitFor({ timeout: 15_000 });
    const kinds = await page.getByRole('list', { name: 'Module kinds' }).getByRole('listitem').allTextContents();
    expect(kinds.length).toBeGreaterThan(2);
    await screenshot(page, 'maps-code-map');

    await page.locator('.codemap-node', { has: page.locator('.codemap-node-name', { hasText: /^checkout$/ }) }).click();
    const panel = page.getByRole('complementary', { name: 'Module checkout' });
    await panel.getByRole('heading', { name: 'Uses' }).waitFor();
    expect(await panel.locator('.codemap-evidence').count()).toBeGreaterThan(0);
    expect(await panel.getByRole('link', { name: 'Ask Tovra about this module' }).getAttribute('href')).toBe('#/chat/module/checkout');
    expect(await page.locator('.codemap-node.selected').count()).toBe(1);
    expect(await page.locator('.codemap-canvas .react-flow__edge.highlighted').count()).toBeGreaterThan(0);
    await screenshot(page, 'maps-code-map-module');
    expect(problems).toEqual([]);
  });
});
