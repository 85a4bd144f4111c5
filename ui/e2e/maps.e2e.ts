import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

let core: DevcoreHandle;
let browser: Browser;
let page: Page;
const problems: string[] = [];
const workers: string[] = [];

/**
 * Listens for policy refusals, uncaught errors and workers, then loads the page again so they are
 * heard from its start. The core serves the page under the shell's own content-security policy.
 */
async function watch(p: Page): Promise<void> {
  // Policy refusals and uncaught errors; the live event stream's own connection noise is not ours.
  p.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  p.on('pageerror', (e) => problems.push(String(e)));
  p.on('worker', (w) => workers.push(w.url()));
  const response = await p.reload();
  expect(response?.headers()['content-security-policy']).toMatch(/script-src 'self'(;|$)/);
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
    await watch(page);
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
