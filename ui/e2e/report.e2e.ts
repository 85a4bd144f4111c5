import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

const PROJECT = 'acme-storefront';

let core: DevcoreHandle;
let browser: Browser;

async function api(path: string, init: RequestInit & { review?: boolean } = {}): Promise<any> {
  const sep = path.includes('?') ? '&' : '?';
  const headers: Record<string, string> = {
    Authorization: `Bearer ${core.token}`,
    'Content-Type': 'application/json',
  };
  if (init.review) {
    headers['X-Tovra-Review-Request'] = '1';
    headers['X-Tovra-Review-Token'] = core.reviewToken;
  }
  const r = await fetch(`${core.url}${path}${sep}project_id=${PROJECT}`, { ...init, headers });
  expect(r.status, `${init.method ?? 'GET'} ${path}`).toBe(200);
  return r.json();
}

const status = async (id: string) => (await api(`/api/incidents/${id}`)).incident.status as string;

/** Takes an incident the whole road through the core's own requests: it ends recovered. */
async function recoveredIncident(): Promise<{ id: string; title: string; hash: string }> {
  const { incident } = await api('/api/devcore-test/fault', {
    method: 'POST',
    body: JSON.stringify({ kind: 'crashloop', fix: 'scale', outcome: 'recover' }),
  });
  const id = incident.id as string;
  await api(`/api/incidents/${id}/diagnose`, { method: 'POST' });
  await expect.poll(() => status(id), { timeout: 20_000, interval: 300 }).toBe('awaiting_approval');
  const frozen = await api(`/api/incidents/${id}/plan`, {
    method: 'POST',
    review: true,
    body: JSON.stringify({ environment: 'production' }),
  });
  const hash = (frozen.review?.plan_hash ??
    (await api(`/api/incidents/${id}`)).incident.review.plan_hash) as string;
  await api(`/api/incidents/${id}/plan/decision`, {
    method: 'POST',
    review: true,
    body: JSON.stringify({ plan_hash: hash, approved: true }),
  });
  await expect.poll(() => status(id), { timeout: 30_000, interval: 500 }).toBe('recovered');
  return { id, title: incident.title as string, hash };
}

beforeAll(async () => {
  core = await startDevcore({ env: { DEVCORE_TEST_HOOKS: '1' } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

async function sectionTitles(page: Page): Promise<string[]> {
  return page.locator('.rep-section > h2').allTextContents();
}

describe('incident report in Chromium', () => {
  it('opens from the incident, shows the frozen plan and the verdict, and copies as Markdown', async () => {
    const { id, title, hash } = await recoveredIncident();
    const page = await openApp(browser, core, `#/incidents/${id}`, {
      viewport: { width: 1280, height: 780 },
    });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], {
      origin: core.url,
    });

    await page.getByRole('link', { name: 'Report' }).click();
    await page.waitForURL(new RegExp(`#/incidents/${id}/report$`));
    await page.locator('.rep-root').waitFor({ timeout: 15_000 });

    expect(await page.locator('.pf-head h1').textContent()).toBe(title);
    expect(await sectionTitles(page)).toEqual([
      'Incident',
      'Timeline',
      'Diagnosis',
      'Plan',
      'Execution and verification',
      'Audit entries',
    ]);
    // A closed incident carries no open notice; its span names when it recovered.
    expect(await page.locator('.rep-open').count()).toBe(0);
    await page.locator('.rep-span dt', { hasText: 'Recovered' }).waitFor();
    expect(await page.locator('.rep-hash').textContent()).toBe(hash);
    expect(await page.locator('.rep-steps tbody tr').count()).toBeGreaterThan(0);
    await page.getByText(/^Approved by operator on .+ UTC \(audit entry \d+\)$/).waitFor();
    await page
      .locator('.rep-verdict', {
        hasText: 'Hash chain intact — no entry has been altered or removed',
      })
      .waitFor();
    expect(
      await page.locator('.rep-entries tbody tr', { hasText: 'verifier' }).count(),
    ).toBeGreaterThan(0);
    await screenshot(page, 'incident-report');

    await page.getByRole('button', { name: 'Copy as Markdown' }).click();
    await page.getByText('Copied as Markdown').waitFor();
    const md = await page.evaluate(() => navigator.clipboard.readText());
    expect(md.startsWith(`# ${title}\n`)).toBe(true);
    expect(md).toContain(`- **Plan hash:** \`${hash}\``);
    expect(md).toContain('| # | Step |');
    expect(md).toContain('| # | When | What | Who | Summary | Decision |');
    expect(md).toMatch(/\*\*Ledger chain verdict\*\* \(read on .+ UTC\): Hash chain intact/);

    // Printed, the page is light and carries no sidebar or frame bar.
    await page.emulateMedia({ media: 'print' });
    expect(await page.locator('.sidebar').isVisible()).toBe(false);
    expect(await page.locator('.pf-top').isVisible()).toBe(false);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe(
      'rgb(255, 255, 255)',
    );
    await page.emulateMedia({ media: 'screen' });
    expect(errors).toEqual([]);
  });

  it('says an open incident is open and shows hostile core text as wrapped text', async () => {
    const now = Math.floor(Date.now() / 1000);
    const longToken = 'x'.repeat(600);
    const hostile = {
      id: 'INC-9',
      title: '<img src=x id=injected> שלום עולם ' + longToken,
      status: 'awaiting_approval',
      opened_at: now - 300,
      timeline: [{ ts: now - 300, kind: 'opened', text: '<b>bold?</b> ' + longToken }],
      events: [],
      proposal: { action_id: 'scale', target: longToken, risk: 'low', blast_radius: [] },
      review: {
        plan_hash: 'f'.repeat(64),
        environment: 'production',
        expires_at: now + 600,
        steps: ['<script>window.pwned=1</script> | ' + longToken],
      },
    };
    const page = await openApp(browser, core, '#/', { viewport: { width: 1280, height: 780 } });
    await page.route(/\/api\/incidents\/INC-9\?/, (route) =>
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ incident: hostile }),
      }),
    );
    await page.evaluate(() => (window.location.hash = '#/incidents/INC-9/report'));
    await page.locator('.rep-root').waitFor({ timeout: 15_000 });

    // The notice comes before every section.
    const first = await page.locator('.rep-root > *').first().textContent();
    expect(first).toMatch(/^This incident is still open \(awaiting approval\)/);
    expect(await page.locator('#injected').count()).toBe(0);
    expect(await page.evaluate(() => (window as { pwned?: number }).pwned)).toBeUndefined();
    await page.getByText('<script>window.pwned=1</script>', { exact: false }).first().waitFor();
    // Long tokens wrap inside the page instead of widening it.
    const overflow = await page.evaluate(() => {
      const main = document.querySelector('.main')!;
      return main.scrollWidth - main.clientWidth;
    });
    expect(overflow).toBeLessThanOrEqual(0);
    await screenshot(page, 'incident-report-hostile');
    // Printed as well: nothing runs past the paper's width.
    await page.emulateMedia({ media: 'print' });
    const printedOverflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    expect(printedOverflow).toBeLessThanOrEqual(0);
  });
});
