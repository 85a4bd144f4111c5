import type { Browser } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openApp, screenshot, shareDevcoreAndBrowser, type DevcoreHandle } from './harness';

let core: DevcoreHandle;
let browser: Browser;

shareDevcoreAndBrowser((c, b) => {
  core = c;
  browser = b;
});

describe('service telemetry view in Chromium', () => {
  it('shows the response table and cards, moves with live samples and follows the pointer', async () => {
    const page = await openApp(browser, core, '#/overview/services');
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.getByRole('heading', { name: 'Live response times' }).waitFor({ timeout: 20_000 });
    expect(await page.locator('article.tm-card').count()).toBeGreaterThan(3);
    expect(await page.locator('.tm-response-table tbody tr').count()).toBeGreaterThan(0);
    for (const widget of ['CPU', 'Memory']) {
      expect(await page.getByRole('img', { name: new RegExp(`^${widget}: \\d+%$`) }).count()).toBeGreaterThan(0);
    }

    // Live samples keep the sample counts growing between 30-second polls.
    const spark = page.locator('.tm-response-table .tm-spark[role=img]').first();
    const before = await spark.getAttribute('aria-label');
    const countOf = (label: string | null) => Number(/(\d+) samples$/.exec(label ?? '')?.[1] ?? 0);
    await expect
      .poll(async () => countOf(await spark.getAttribute('aria-label')), { timeout: 20_000, interval: 500 })
      .toBeGreaterThan(countOf(before));
    await screenshot(page, 'telemetry-services');

    // Hovering draws the guide line and the hover text; leaving puts the marker back.
    const box = (await spark.boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    await spark.locator('.tm-guide').waitFor({ state: 'attached' });
    expect(await spark.getAttribute('title')).toMatch(/ ms at /);
    await page.locator('.tm-card').first().scrollIntoViewIfNeeded();
    await screenshot(page, 'telemetry-hover');
    await page.mouse.move(0, 0);
    expect(await spark.locator('.tm-guide').count()).toBe(0);
    // Every card layout, for looking at.
    const shot = await screenshot(page, 'telemetry-full');
    await page.screenshot({ path: shot, fullPage: true });
    expect(errors).toEqual([]);
  });
});
