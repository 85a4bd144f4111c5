import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

// Azure is not connected in the demo world; its simulated provider checks the shape of each
// value and lists three virtual machines.
const TENANT = '72f988bf-86f1-41af-91ab-2d7cd011db47';
const CLIENT = '04b07795-8ddb-461a-bbee-02f9e1bf7b46';
const SUBSCRIPTION = '3f2a9c1e-5b7d-4e8f-a1c2-d3e4f5a6b7c8';
const GOOD_SECRET = 'q8Z~4nT.vR2xY7wK_pL3mS9dF6gH1jA0';
const BAD_SECRET = 'short';
const TYPED = 'db-vm-1';

let core: DevcoreHandle;
let browser: Browser;
let page: Page;

interface Watch {
  watch_id: string;
  connector: string;
  target: string;
  interval: number;
  status: string;
}

async function api<T>(path: string): Promise<T> {
  const r = await fetch(`${core.url}${path}`, {
    headers: { Authorization: `Bearer ${core.token}` },
  });
  return (await r.json()) as T;
}

/** The core's own list of this provider's watches, to check what the UI asked for. */
async function azureWatches(projectId: string): Promise<Watch[]> {
  const { watches } = await api<{ watches: Watch[] }>(
    `/api/watch/active?project_id=${encodeURIComponent(projectId)}`,
  );
  return watches.filter((w) => w.connector === 'azure');
}

async function connectedCount(): Promise<number> {
  const text = await page.getByText(/^\d+ connected$/).textContent();
  return Number(/^(\d+)/.exec(text ?? '')![1]);
}

const tile = () => page.locator('a.connectors-tile[href="#/connectors/azure"]');
const row = (target: string) => page.getByRole('row').filter({ hasText: target });

async function seeText(scope: Locator | Page, text: string) {
  await scope.getByText(text, { exact: true }).first().waitFor();
}

async function until(check: () => Promise<boolean>, ms = 10_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('condition not met in time');
}

describe('connectors and watches in Chromium', () => {
  let pid: string;

  beforeAll(async () => {
    core = await startDevcore();
    browser = await launchBrowser();
    page = await openApp(browser, core, '#/connectors');
    page.setDefaultTimeout(10_000);
    const { projects } = await api<{ projects: { id: string }[] }>('/api/projects');
    pid = projects[0]!.id;
  });

  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });

  it('connects with bad then good credentials and watches, re-times, pauses, resumes and stops', async () => {
    await page.getByRole('heading', { name: 'Infrastructure', exact: true }).waitFor();
    const before = await connectedCount();
    await seeText(tile(), 'not connected');
    await screenshot(page, 'connectors-list');

    await tile().click();
    await page.getByRole('heading', { name: 'How it works' }).waitFor();
    expect(page.url()).toContain('#/connectors/azure');
    await seeText(page, 'Connect Azure above, then add the services Tovra should watch.');
    await screenshot(page, 'connectors-page');

    // Bad credentials: the core's message shows and the typed values stay.
    await page.getByLabel('Tenant ID *').fill(TENANT);
    await page.getByLabel('Client ID *').fill(CLIENT);
    await page.getByLabel('Client secret *').fill(BAD_SECRET);
    await page.getByLabel('Subscription ID *').fill(SUBSCRIPTION);
    await page.getByRole('button', { name: 'Connect & test' }).click();
    const refusal = page.locator('.credform-status.bad');
    await refusal.waitFor();
    expect(await refusal.textContent()).toContain('Azure AD refused the sign-in: AADSTS7000215');
    expect(await page.getByLabel('Client secret *').inputValue()).toBe(BAD_SECRET);
    expect(await page.getByLabel('Tenant ID *').inputValue()).toBe(TENANT);
    await screenshot(page, 'connectors-bad-credentials');

    // Good credentials: verified, inputs emptied and, once re-loaded, the unchanged hint.
    await page.getByLabel('Client secret *').fill(GOOD_SECRET);
    await page.getByRole('button', { name: 'Connect & test' }).click();
    await page.getByText(`Verified as tovra-reader@${TENANT.slice(0, 8)}`).waitFor();
    await page.getByRole('button', { name: 'Update & re-test' }).waitFor();
    await screenshot(page, 'connectors-connected');
    for (const label of ['Tenant ID', 'Client ID', 'Client secret', 'Subscription ID']) {
      const box = page.getByLabel(label, { exact: true });
      expect(await box.inputValue()).toBe('');
      expect(await box.getAttribute('placeholder')).toBe('•••• unchanged');
    }

    // A found resource.
    await page.getByRole('heading', { name: 'Found in your account' }).waitFor();
    await seeText(page, 'Watch all 3');
    await page
      .locator('.connectors-found li')
      .filter({ hasText: 'web-vm-1' })
      .getByRole('button', { name: 'Watch' })
      .click();
    await page.getByRole('cell', { name: 'web-vm-1', exact: true }).waitFor();
    await seeText(page, 'Watch all 2');
    expect(await page.locator('.connectors-found li').filter({ hasText: 'web-vm-1' }).count()).toBe(
      0,
    );
    await screenshot(page, 'connectors-found-watched');

    // A typed one, with an interval below the minimum.
    await page.getByLabel('Every (s)').fill('3');
    await page.getByLabel('Add a service').fill(`  ${TYPED} `);
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('cell', { name: TYPED, exact: true }).waitFor();
    expect(await page.getByLabel('Add a service').inputValue()).toBe('');
    await seeText(page, '2 watched');
    let watches = await azureWatches(pid);
    expect(watches.map((w) => `${w.target}@${w.interval}`).sort()).toEqual([
      `${TYPED}@5`,
      'web-vm-1@60',
    ]);

    // Re-time: the unchanged number sends nothing, a new one is applied on Enter.
    const box = page.getByLabel(`Interval for ${TYPED}`);
    expect(await box.inputValue()).toBe('5');
    await box.fill('120');
    await box.press('Enter');
    await until(
      async () => (await azureWatches(pid)).find((w) => w.target === TYPED)?.interval === 120,
    );

    // Pause, resume, stop.
    await page.getByRole('button', { name: `Pause ${TYPED}` }).click();
    await row(TYPED).locator('.chip', { hasText: 'paused' }).waitFor();
    await screenshot(page, 'connectors-paused');
    await page.getByRole('button', { name: `Resume ${TYPED}` }).click();
    await row(TYPED).locator('.chip', { hasText: 'healthy' }).waitFor();
    watches = await azureWatches(pid);
    expect(watches.find((w) => w.target === TYPED)?.status).toBe('healthy');
    await page.getByRole('button', { name: `Stop watching ${TYPED}` }).click();
    await seeText(page, '1 watched');
    expect((await azureWatches(pid)).map((w) => w.target)).toEqual(['web-vm-1']);

    // The rest of the found instances in one go.
    await page.getByRole('button', { name: 'Watch all 2' }).click();
    await seeText(page, '3 watched');
    expect(await page.getByRole('heading', { name: 'Found in your account' }).count()).toBe(0);
    expect((await azureWatches(pid)).map((w) => w.target).sort()).toEqual([
      'jobs-vm',
      'web-vm-1',
      'web-vm-2',
    ]);
    await screenshot(page, 'connectors-watching');

    // The list follows: one more connected provider, with its watched services.
    await page.getByRole('link', { name: 'All connectors' }).click();
    await seeText(tile(), '3 services watched');
    await seeText(tile(), 'connected');
    expect(await tile().getAttribute('class')).toContain('on');
    expect(await connectedCount()).toBe(before + 1);
    await page.getByRole('button', { name: 'connected', exact: true }).click();
    expect(
      await page
        .getByRole('button', { name: 'connected', exact: true })
        .getAttribute('aria-pressed'),
    ).toBe('true');
    await tile().waitFor();
    await screenshot(page, 'connectors-list-connected');
  });

  it('disconnects, and the tile goes back to not connected', async () => {
    await page.evaluate(() => {
      window.location.hash = '#/connectors/azure';
    });
    await page.getByRole('button', { name: 'Disconnect' }).click();
    await page.getByRole('button', { name: 'Connect & test' }).waitFor();
    expect(await page.getByLabel('Tenant ID *').getAttribute('placeholder')).toBe(
      '00000000-0000-0000-0000-000000000000',
    );
    await page.getByRole('link', { name: 'All connectors' }).click();
    await page.getByRole('button', { name: 'all', exact: true }).click();
    await seeText(tile(), 'not connected');
    expect(
      await tile()
        .getByText(/services? watched/)
        .count(),
    ).toBe(0);
  });
});
