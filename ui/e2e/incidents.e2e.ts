import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

const PROJECT = 'acme-storefront';

let core: DevcoreHandle;
let browser: Browser;
let page: Page;
const pageErrors: string[] = [];

/** Opens a fault whose fix is a scale that recovers, so the whole road is deterministic. */
async function openIncident(): Promise<string> {
  const r = await fetch(`${core.url}/api/devcore-test/fault?project_id=${PROJECT}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ kind: 'crashloop', fix: 'scale', outcome: 'recover' }),
  });
  expect(r.status).toBe(200);
  const { incident } = (await r.json()) as { incident: { id: string } };
  return incident.id;
}

async function incidentStatus(id: string): Promise<string> {
  const r = await fetch(`${core.url}/api/incidents/${id}?project_id=${PROJECT}`, {
    headers: { Authorization: `Bearer ${core.token}` },
  });
  return ((await r.json()) as { incident: { status: string } }).incident.status;
}

beforeAll(async () => {
  core = await startDevcore({ env: { DEVCORE_TEST_HOOKS: '1' } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

describe('incident road in Chromium', () => {
  it('diagnoses, freezes the plan, approves it and watches the incident recover', async () => {
    const id = await openIncident();
    page = await openApp(browser, core, '#/incidents');
    page.on('pageerror', (e) => pageErrors.push(String(e)));

    // The list shows the new incident among the active ones.
    const row = page.locator('tr.inc-row', { hasText: id });
    await row.waitFor({ timeout: 15_000 });
    await screenshot(page, 'incidents-list');
    await row.click();
    await page.waitForURL(new RegExp(`#/incidents/${id}$`));

    await page.getByRole('heading', { name: 'Not diagnosed yet' }).waitFor();
    await screenshot(page, 'incident-not-diagnosed');
    await page.getByRole('button', { name: 'Diagnose now' }).click();

    const plan = page.locator('section.inc-plan');
    await page.getByRole('heading', { name: /^Diagnosis/ }).waitFor({ timeout: 20_000 });
    await plan.waitFor({ timeout: 20_000 });
    expect(await page.locator('.inc-cites .linkbtn').count()).toBeGreaterThan(0);
    await screenshot(page, 'incident-diagnosed');

    // A cited ref scrolls the catalog to its item and leaves the route alone.
    const firstRef = (await page.locator('.inc-cites .linkbtn').first().textContent())!.trim();
    await page.locator('.inc-cites .linkbtn').first().click();
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe(`#/incidents/${id}`);
    await page.locator(`#incident-evidence-${firstRef}`).click();
    await page.locator(`#incident-evidence-${firstRef} pre`).waitFor();

    await plan.getByRole('combobox', { name: /Environment/ }).selectOption('staging');
    await plan.getByRole('button', { name: /Review exact plan/ }).click();
    await page.getByText('Plan frozen for review').waitFor();
    await plan.getByRole('button', { name: 'Approve and run' }).waitFor();
    const planLine = (await plan.locator('.inc-planline').textContent())!;
    expect(planLine).toMatch(/^Plan [0-9a-f]{16}… · staging · expires .+ · if the signals do not clear within 5 minutes Tovra restores the previous state$/);
    expect(await plan.locator('.inc-steps li').count()).toBeGreaterThan(0);
    await screenshot(page, 'incident-plan-frozen');

    await plan.getByRole('button', { name: 'Approve and run' }).click();
    await page.getByText('Approved — Tovra is executing and will verify').waitFor();
    await expect.poll(() => incidentStatus(id), { timeout: 30_000, interval: 500 }).toBe('recovered');
    await page.locator('.pf-sub .chip', { hasText: 'recovered' }).waitFor({ timeout: 10_000 });
    expect(await page.locator('section.inc-plan').count()).toBe(0);
    expect(await page.getByRole('button', { name: /Dismiss/ }).count()).toBe(0);
    await page.locator('.inc-tl-ok', { hasText: 'Recovered' }).first().waitFor();
    await screenshot(page, 'incident-recovered');

    // The audit trail records the decision and the execution, and the chain holds.
    await page.evaluate(() => {
      window.location.hash = '#/audit';
    });
    await page.getByText('Hash chain intact — no entry has been altered or removed').waitFor();
    // The decision entry names the frozen plan by its hash prefix and ends with the decision.
    const hashPrefix = planLine.slice('Plan '.length, 'Plan '.length + 16);
    const decided = page.locator('tbody tr', { hasText: hashPrefix }).filter({ hasText: ' · approved' });
    await decided.first().waitFor();
    expect(await decided.first().locator('.chip').textContent()).toBe('scale');
    expect(await decided.first().locator('.chip').getAttribute('class')).toContain('chip-pink');
    await page.getByRole('combobox', { name: 'Filter' }).selectOption('execution');
    const executed = page.locator('tbody tr', { hasText: 'deployment/shop' });
    await executed.first().waitFor();
    expect(await executed.first().locator('.au-detail').textContent()).toMatch(/ · succeeded$/);
    await screenshot(page, 'audit-after-approval');
    expect(pageErrors).toEqual([]);
  });
});
