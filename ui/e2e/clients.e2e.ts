import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

let core: DevcoreHandle;
let browser: Browser;

async function addProject(project: Record<string, unknown>): Promise<void> {
  const r = await fetch(`${core.url}/api/projects`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ project }),
  });
  expect(r.status).toBe(201);
}

beforeAll(async () => {
  core = await startDevcore();
  browser = await launchBrowser();
  await addProject({ id: 'second-client', name: 'Second client' });
  // Watched from a node the core does not know: its row must say it cannot be reached.
  await addProject({
    id: 'lost-client',
    name: 'Lost client',
    watcher: { kind: 'ssh', node_id: 'node-that-is-gone' },
  });
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

describe('all clients overview in Chromium', () => {
  it('lists every project with its state, marks the unreachable one, and opens a dashboard', async () => {
    const page = await openApp(browser, core, '#/clients');
    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('link', { name: 'All clients' }).waitFor();
    expect((await nav.getByRole('link').first().textContent())?.trim()).toBe('All clients');

    const rows = page.locator('.clients-table tbody tr');
    await expect.poll(() => rows.count()).toBe(3);
    const lost = rows.filter({ hasText: 'Lost client' });
    await lost.getByText('unreachable').waitFor({ timeout: 20_000 });
    expect(await lost.textContent()).toContain('ssh');
    const reachable = rows.filter({ hasText: 'Second client' });
    await reachable.getByText('reachable', { exact: true }).waitFor({ timeout: 20_000 });
    await screenshot(page, 'clients-overview');

    await reachable.getByRole('button', { name: 'Second client' }).click();
    await page.getByRole('button', { name: 'Switch project. Current: Second client' }).waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/overview');
    await page.context().close();
  });
});
