import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

let browser: Browser;
const cores: DevcoreHandle[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  for (const c of cores) await c.stop();
});

describe('audit trail in Chromium', () => {
  it('reports the entry at which a tampered ledger breaks', async () => {
    const core = await startDevcore({ env: { DEVCORE_TAMPER_AUDIT_SEQ: '3' } });
    cores.push(core);
    const page = await openApp(browser, core, '#/audit');
    await page
      .getByText('Chain broken at entry 3: the ledger was modified')
      .waitFor({ timeout: 15_000 });
    // A broken chain is a verdict, not an error: the list still shows.
    expect(await page.locator('tbody tr').count()).toBeGreaterThan(0);
    await screenshot(page, 'audit-tampered');
  });

  it('exports the filtered ledger as tovra-audit.csv', async () => {
    const core = await startDevcore();
    cores.push(core);
    const page = await openApp(browser, core, '#/audit');
    await page
      .getByText('Hash chain intact — no entry has been altered or removed')
      .waitFor({ timeout: 15_000 });
    await page.getByRole('combobox', { name: 'Filter' }).selectOption('action');
    await page.locator('tbody tr').first().waitFor();
    const kinds = await page.locator('tbody tr .chip').allTextContents();
    expect(kinds.length).toBeGreaterThan(0);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'CSV' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('tovra-audit.csv');
    // The browser is shared across files and reached over its connection, so the download is
    // copied here rather than read where the browser keeps it.
    const saved = path.join(
      fs.mkdtempSync(path.join(os.tmpdir(), 'tovra-audit-')),
      'tovra-audit.csv',
    );
    await download.saveAs(saved);
    const text = fs.readFileSync(saved, 'utf8');
    const lines = text.trim().split(/\r?\n/);
    expect(lines.length).toBeGreaterThan(1);
    expect(lines.slice(1).every((l) => l.split(',')[2] === 'action')).toBe(true);
    await screenshot(page, 'audit-filtered');
  });
});
