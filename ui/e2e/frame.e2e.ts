import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

interface Project {
  id: string;
  name: string;
}

let core: DevcoreHandle;
let browser: Browser;

async function api<T>(path: string): Promise<T> {
  const r = await fetch(core.url + path, { headers: { Authorization: `Bearer ${core.token}` } });
  if (!r.ok) throw new Error(`${path}: HTTP ${r.status}`);
  return (await r.json()) as T;
}

const OPEN = [
  'open',
  'diagnosing',
  'diagnosed',
  'awaiting_approval',
  'executing',
  'verifying',
  'stalled',
];

async function expectedBadge(projectId: string): Promise<string | null> {
  const { incidents } = await api<{ incidents: Array<{ status: string }> }>(
    `/api/incidents?project_id=${encodeURIComponent(projectId)}`,
  );
  const open = incidents.filter((i) => OPEN.includes(i.status)).length;
  const waiting = incidents.filter((i) => i.status === 'awaiting_approval').length;
  if (open === 0) return null;
  return waiting > 0 ? `${open} open, ${waiting} waiting for you` : `${open} open`;
}

async function badgeLabel(page: Page): Promise<string | null> {
  return page.evaluate(
    () =>
      document
        .querySelector('.nav-link[href="#/incidents"] .nav-badge')
        ?.getAttribute('aria-label') ?? null,
  );
}

async function footText(page: Page): Promise<string> {
  return (await page.locator('.foot-live').textContent()) ?? '';
}

beforeAll(async () => {
  // The simulated world at its normal pace, so incident counts hold still long enough to compare.
  core = await startDevcore({ env: { DEVCORE_SPEED: '1', DEVCORE_TEST_HOOKS: '1' } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

describe('browser view frame', () => {
  it('reaches the main frame with "#/" and keeps working after a reload', async () => {
    const { projects } = await api<{ projects: Project[] }>('/api/projects');
    expect(projects.length).toBeGreaterThan(0);
    const page = await openApp(browser, core);
    const first = projects[0]!;
    await page.getByRole('button', { name: `Switch project. Current: ${first.name}` }).waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/');
    expect(await page.evaluate(() => window.location.href)).not.toContain(core.token);
    await page.getByText('Monitoring').waitFor({ timeout: 15_000 });
    await page
      .getByText(/core \S+/)
      .first()
      .waitFor();
    await screenshot(page, 'frame-main');

    await page.reload();
    await page.getByRole('button', { name: `Switch project. Current: ${first.name}` }).waitFor();
    await page.getByText('Monitoring').waitFor({ timeout: 15_000 });
    expect(await page.evaluate(() => window.location.hash)).toBe('#/');
    await page.context().close();
  });

  it("the switcher, its menu and the badge follow the devcore's projects and incidents", async () => {
    const created = await fetch(`${core.url}/api/projects`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ project: { id: 'e2e-second', name: 'Second client' } }),
    });
    expect(created.status).toBe(201);
    const { projects } = await api<{ projects: Project[] }>('/api/projects');
    expect(projects.length).toBeGreaterThan(1);
    const page = await openApp(browser, core);
    const switcher = page.getByRole('button', { name: /^Switch project\. Current: / });
    await switcher.waitFor();
    await switcher.click();
    const items = await page.getByRole('menuitem').allTextContents();
    expect(items.map((t) => t.trim())).toEqual([...projects.map((p) => p.name), 'New project']);
    await screenshot(page, 'frame-menu');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);

    // Make an incident now instead of waiting for the simulation.
    const target = projects[0]!;
    const fault = await fetch(
      `${core.url}/api/devcore-test/fault?project_id=${encodeURIComponent(target.id)}`,
      {
        method: 'POST',
        headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ kind: 'down' }),
      },
    );
    expect(fault.status).toBe(200);

    // The badge catches up through the live stream or the 10-second poll.
    const deadline = Date.now() + 25_000;
    let shown: string | null = null;
    let wanted: string | null = 'none yet';
    while (Date.now() < deadline) {
      shown = await badgeLabel(page);
      wanted = await expectedBadge(target.id);
      if (shown !== null && shown === wanted) break;
      await page.waitForTimeout(500);
    }
    expect(shown).not.toBeNull();
    expect(shown).toBe(wanted);

    const other = projects.find((p) => p.id === 'e2e-second')!;
    await switcher.click();
    await page.getByRole('menuitem', { name: other.name }).click();
    await page.getByRole('button', { name: `Switch project. Current: ${other.name}` }).waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/overview');
    expect(await page.evaluate(() => localStorage.getItem('tovra.activeProject'))).toBe(other.id);
    // The new project has no incidents: the badge follows the scope.
    await page.waitForFunction(() => !document.querySelector('.nav-badge'), undefined, {
      timeout: 15_000,
    });
    expect(await expectedBadge(other.id)).toBeNull();
    // The selection outlives a reload.
    await page.reload();
    await page.getByRole('button', { name: `Switch project. Current: ${other.name}` }).waitFor();
    await page.context().close();
  });

  it('the command palette finds a connector by a few letters and offers it first next time', async () => {
    const page = await openApp(browser, core);
    await page.getByRole('button', { name: /^Switch project\. Current: / }).waitFor();
    const { connectors } = await api<{ connectors: Array<{ id: string; name: string }> }>(
      '/api/connectors',
    );
    const connector = connectors[0]!;
    await page.keyboard.press('/');
    const box = page.getByRole('combobox');
    await box.fill(connector.name.slice(0, 4));
    await page
      .getByRole('option', { name: new RegExp(connector.name) })
      .first()
      .waitFor();
    await screenshot(page, 'frame-palette');
    // The first result is the connector itself or something as good; arrow to it by name.
    const names = await page.getByRole('option').allTextContents();
    const at = names.findIndex((n) => n.startsWith(connector.name) && n.endsWith('Connector'));
    expect(at).toBeGreaterThanOrEqual(0);
    for (let i = 0; i < at; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect
      .poll(() => page.evaluate(() => window.location.hash))
      .toBe(`#/connectors/${encodeURIComponent(connector.id)}`);
    expect(await page.getByRole('dialog').count()).toBe(0);
    // Next time it is offered first, once the palette has fetched the connectors again.
    await page.keyboard.press('Control+k');
    await expect
      .poll(async () => (await page.getByRole('option').first().textContent()) ?? '')
      .toMatch(new RegExp(`^${connector.name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    await page.context().close();
  });

  it('a core that stops answering turns the foot to "Event stream offline" and back', async () => {
    const page = await openApp(browser, core);
    await page.getByText('Monitoring').waitFor({ timeout: 15_000 });
    const { port, dataDir, token, reviewToken } = core;
    await core.stop();
    await page.getByText('Event stream offline').waitFor({ timeout: 10_000 });
    expect(await footText(page)).toBe('Event stream offline');
    await screenshot(page, 'frame-offline');
    core = await startDevcore({
      port,
      dataDir,
      token,
      reviewToken,
      env: { DEVCORE_SPEED: '1', DEVCORE_TEST_HOOKS: '1' },
    });
    // The next attempt comes at most 4 seconds later (2 s after the first failure, 4 s after the next).
    await page.getByText('Monitoring').waitFor({ timeout: 20_000 });
    await page.context().close();
  });

  it('a narrow window puts the sidebar above the page', async () => {
    const page = await openApp(browser, core);
    await page.setViewportSize({ width: 700, height: 900 });
    await page.getByRole('button', { name: /^Switch project/ }).waitFor();
    const side = await page.locator('.sidebar').boundingBox();
    const main = await page.locator('.main').boundingBox();
    expect(side!.width).toBe(700);
    expect(main!.y).toBeGreaterThanOrEqual(side!.y + side!.height - 1);
    await screenshot(page, 'frame-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
    expect((await page.locator('.sidebar').boundingBox())!.width).toBe(244);
    await page.context().close();
  });
});
