import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

let core: DevcoreHandle;
let browser: Browser;
const pageErrors: string[] = [];

beforeAll(async () => {
  // At the normal pace an hour's series stays well below the points a day's series holds.
  core = await startDevcore({ env: { DEVCORE_SPEED: '1' } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

async function open(hash: string): Promise<Page> {
  const page = await openApp(browser, core, hash);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  return page;
}

const sampleCount = (label: string | null) => Number(/(\d+) samples$/.exec(label ?? '')?.[1] ?? 0);

describe('dashboard in Chromium', () => {
  it('opens the incident of a pending decision', async () => {
    const page = await open('#/overview');
    const banner = page.getByRole('region', { name: 'Decisions waiting' });
    await banner.waitFor({ timeout: 20_000 });
    // The demo waits on one approval and one incident that needs a human.
    await expect
      .poll(() => banner.getByRole('heading').textContent(), { timeout: 15_000 })
      .toMatch(/^\d+ decisions? need your attention$/);
    const rail = page.getByRole('complementary', { name: 'Decision rail' });
    const rows = rail.locator('a.db-pending');
    await rows.first().waitFor();
    expect(await rail.getByLabel(/^\d+ pending$/).textContent()).toBe(String(await rows.count()));
    await screenshot(page, 'dashboard-services');

    const first = rows.first();
    const id = (await first.locator('.db-id').textContent())!;
    const title = (await first.locator('.db-pending-title').textContent())!;
    await first.click();
    await page.waitForURL(new RegExp(`#/incidents/${id}$`));
    await page.getByRole('heading', { level: 1, name: title }).waitFor({ timeout: 15_000 });
    expect(await page.getByText(`/ Incidents / ${id}`).count()).toBe(1);
    expect(pageErrors).toEqual([]);
  });

  it('redraws the services view for another time range', async () => {
    const page = await open('#/overview/services');
    const requested: string[] = [];
    page.on('request', (r) => {
      const m = /\/api\/telemetry\?range=(\w+)/.exec(r.url());
      if (m) requested.push(m[1]!);
    });
    const spark = page.locator('.tm-response-table .tm-spark[role=img]').first();
    await spark.waitFor({ timeout: 20_000 });
    const hourly = sampleCount(await spark.getAttribute('aria-label'));
    expect(hourly).toBeGreaterThan(10);
    // Beside the decision rail the table is narrow: its headers and short values keep one line.
    const lines = await page.locator('.tm-response-table').evaluate((table) =>
      [...table.querySelectorAll('th, td.mono')].map((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        const height = range.getBoundingClientRect().height;
        return [
          cell.textContent,
          Math.round(height / parseFloat(getComputedStyle(cell).lineHeight)),
        ];
      }),
    );
    expect(lines.filter(([, n]) => n !== 1)).toEqual([]);

    const range = page.getByRole('group', { name: 'Time range' });
    await range.getByRole('button', { name: '24h' }).click();
    expect(await range.getByRole('button', { name: '24h' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    // A day of history holds more points than the last hour, and the view is drawn from it.
    await expect
      .poll(async () => sampleCount(await spark.getAttribute('aria-label')), { timeout: 20_000 })
      .toBeGreaterThan(hourly + 30);
    expect(requested).toContain('24h');
    await screenshot(page, 'dashboard-24h');

    // The range is kept while the screen is open, also across its views.
    await page
      .getByRole('navigation', { name: 'Dashboard views' })
      .getByRole('link', { name: 'Activity' })
      .click();
    await page.getByRole('heading', { name: 'Live event stream' }).waitFor();
    await screenshot(page, 'dashboard-activity');
    await page
      .getByRole('navigation', { name: 'Dashboard views' })
      .getByRole('link', { name: 'Services' })
      .click();
    expect(await range.getByRole('button', { name: '24h' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(pageErrors).toEqual([]);
  });
});
