import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, screenshot, startDevcore, type DevcoreHandle } from './harness';

const PROJECT = 'acme-storefront';
const PROXY_PAGE = '<!doctype html><html><body><h1>Sign in to continue</h1></body></html>';
const NOT_JSON = 'Unexpected answer from the core: the answer is not JSON';

let core: DevcoreHandle;
let browser: Browser;

beforeAll(async () => {
  core = await startDevcore();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

/** The browser view in a context prepared by `init` before the page's own scripts run. */
async function open(init?: () => void): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 780 } });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  return { context, page };
}

async function goto(page: Page, hash: string): Promise<void> {
  const fragment = `#tovra-token=${encodeURIComponent(core.token)}&tovra-review=${encodeURIComponent(core.reviewToken)}`;
  await page.goto(`${core.url}/${fragment}`);
  await page.waitForFunction(() => !window.location.hash.includes('tovra-token'));
  await page.evaluate((h) => (window.location.hash = h), hash);
}

function incident(id: string, title: string, severity = 'critical') {
  const now = Math.floor(Date.now() / 1000);
  return {
    id,
    title,
    status: 'open',
    opened_at: now - 60,
    events: [{ event_id: `${id}-e`, timestamp: now - 60, severity }],
  };
}

/** Every project's incident list answers `list(projectId)`, or the proxy's page for undefined. */
async function serveIncidents(page: Page, list: (projectId: string) => unknown[] | undefined) {
  await page.route(/\/api\/incidents\?/, (route) => {
    const project = new URL(route.request().url()).searchParams.get('project_id') ?? '';
    const incidents = list(project);
    return incidents === undefined
      ? route.fulfill({ status: 200, contentType: 'text/html', body: PROXY_PAGE })
      : route.fulfill({
          status: 200,
          contentType: 'application/json',
          body: JSON.stringify({ incidents }),
        });
  });
}

describe('a hostile or broken core in Chromium', () => {
  it('an HTML page answered with 200 is a load error on the watch and incident lists and raises no notification', async () => {
    // A browser view whose user allowed notifications of new critical incidents, looking away.
    const { context, page } = await open(() => {
      const shown: Array<{ title: string; body: string }> = [];
      Object.assign(window, { __shown: shown });
      class RecordedNotification {
        static permission = 'granted';
        static requestPermission = async () => 'granted';
        onclick: (() => void) | null = null;
        constructor(title: string, options?: NotificationOptions) {
          shown.push({ title, body: options?.body ?? '' });
        }
        close() {}
      }
      Object.defineProperty(window, 'Notification', {
        value: RecordedNotification,
        configurable: true,
      });
      Document.prototype.hasFocus = () => false;
      localStorage.setItem('tovra.notifications', JSON.stringify({ critical: true }));
    });
    await page.clock.install();
    const longTitle = 'Checkout down on every node '.repeat(54).slice(0, 1500);
    // First a proxy's sign-in page for every list, then the same open incident, then a new one.
    let phase: 'proxy' | 'one' | 'two' = 'proxy';
    await serveIncidents(page, (project) =>
      phase === 'proxy'
        ? undefined
        : project !== PROJECT
          ? []
          : phase === 'one'
            ? [incident('inc-a', 'Disk full')]
            : [incident('inc-a', 'Disk full'), incident('inc-b', longTitle)],
    );
    await page.route(/\/api\/watch\/active/, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: PROXY_PAGE }),
    );
    await goto(page, '#/incidents');
    await page.getByText(`Could not load this: ${NOT_JSON}`).waitFor({ timeout: 15_000 });
    expect(await page.getByText('Nothing open').count()).toBe(0);
    await page.evaluate(() => (window.location.hash = '#/watchers'));
    await page.getByText(`Could not load watches: ${NOT_JSON}`).waitFor({ timeout: 15_000 });
    expect(await page.getByText('No active watches').count()).toBe(0);
    await screenshot(page, 'hostile-proxy-page');

    const shown = () =>
      page.evaluate(
        () => (window as unknown as { __shown: Array<{ title: string; body: string }> }).__shown,
      );
    // The first good list after the proxy's page is what was there all along: no news.
    phase = 'one';
    await page.evaluate(() => (window.location.hash = '#/incidents'));
    await page.clock.fastForward(16_000);
    await page.getByText('Disk full').first().waitFor({ timeout: 15_000 });
    await page.clock.fastForward(16_000);
    await page.waitForTimeout(500);
    expect(await shown()).toEqual([]);

    // A new critical incident is news, once, its 1,500-character title cut to the text's limit.
    phase = 'two';
    await page.clock.fastForward(16_000);
    await page.waitForFunction(
      () => (window as unknown as { __shown: unknown[] }).__shown.length > 0,
      undefined,
      { timeout: 15_000 },
    );
    await page.clock.fastForward(16_000);
    await page.waitForTimeout(500);
    const notes = await shown();
    expect(notes).toHaveLength(1);
    expect(notes[0]!.title).toMatch(/: new critical incident$/);
    expect(notes[0]!.body).toBe(`${longTitle.slice(0, 999)}…`);
    await context.close();
  });

  it('the palette stays responsive with a 100,000-character incident title', async () => {
    const { context, page } = await open(() => {
      const tasks: number[] = [];
      Object.assign(window, { __tasks: tasks });
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) tasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: false });
    });
    const huge = `Abandoned ${'carts '.repeat(20_000)}`.slice(0, 100_000);
    await serveIncidents(page, (project) =>
      project === PROJECT ? [incident('inc-huge', huge, 'warning')] : [],
    );
    await goto(page, '#/incidents');
    await page.getByRole('heading', { level: 1, name: 'Incidents' }).waitFor({ timeout: 15_000 });
    await page.locator('tr.inc-row').first().waitFor({ timeout: 15_000 });
    await page.evaluate(() => ((window as unknown as { __tasks: number[] }).__tasks.length = 0));
    await page.keyboard.press('Control+k');
    await page.getByRole('combobox').pressSequentially('ab', { delay: 50 });
    const row = page.getByRole('option').filter({ hasText: 'Incident' }).first();
    await row.waitFor();
    const label = (await row.locator('.palette-label').textContent()) ?? '';
    expect(label.startsWith('Abandoned carts')).toBe(true);
    expect(label.length).toBeLessThan(200);
    expect(label.endsWith('…')).toBe(true);
    // The quadratic matcher blocked for many seconds here; the bound only that fault breaks.
    const longest = await page.evaluate(() =>
      Math.max(0, ...(window as unknown as { __tasks: number[] }).__tasks),
    );
    expect(longest).toBeLessThan(2000);
    await screenshot(page, 'hostile-palette-huge-label');
    await row.click();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/incidents/inc-huge');
    await context.close();
  });

  it('toasts with a 3,000-character message stay a few lines tall and at most three at once', async () => {
    const { context, page } = await open();
    const message = `Discovery failed: ${'the gateway refused the request '.repeat(100)}`.slice(
      0,
      3000,
    );
    await page.route(/\/api\/topology\/discover/, (route) =>
      route.fulfill({
        status: 502,
        contentType: 'application/json',
        body: JSON.stringify({ message }),
      }),
    );
    await goto(page, '#/topology');
    const rediscover = page.getByRole('button', { name: 'Rediscover' });
    await rediscover.waitFor({ timeout: 20_000 });
    for (let i = 0; i < 5; i++) {
      await rediscover.click();
      await page.locator('.toast').nth(Math.min(i, 2)).waitFor();
      await rediscover.waitFor(); // enabled again once the failure came back
    }
    const toasts = page.locator('.toast');
    expect(await toasts.count()).toBe(3);
    const boxes = await toasts.evaluateAll((els) =>
      els.map((e) => {
        const r = e.getBoundingClientRect();
        const line = parseFloat(getComputedStyle(e.querySelector('.toast-text')!).lineHeight);
        return {
          height: r.height,
          width: r.width,
          top: r.top,
          line,
          title: e.getAttribute('title'),
        };
      }),
    );
    for (const b of boxes) {
      // Four lines and the padding; unclamped, the message stood several hundred pixels tall.
      expect(b.height).toBeLessThanOrEqual(4 * b.line + 40);
      expect(b.width).toBeLessThanOrEqual(380);
      expect(b.title).toBe(message);
    }
    // The stack leaves most of the window's height free.
    expect(780 - Math.min(...boxes.map((b) => b.top))).toBeLessThan(400);
    await screenshot(page, 'hostile-toasts');
    await context.close();
  });
});
