import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

const PROJECT = 'acme-storefront';
const TOKEN = 'sha256:' + 'f00dfacecafe'.repeat(18); // one unbroken 223-character word
const RLO = 'ok name \u202Etxt.exe';

let core: DevcoreHandle;
let browser: Browser;

beforeAll(async () => {
  core = await startDevcore({ env: { DEVCORE_TEST_HOOKS: '1' } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

/** An incident awaiting approval whose frozen plan, signals and timeline carry long text. */
function longIncident(now: number) {
  return {
    id: 'inc-long',
    title: `Deploy ${TOKEN} failed`,
    status: 'awaiting_approval',
    opened_at: now - 23,
    entities: [TOKEN],
    connectors: ['github'],
    events: [
      {
        event_id: 'e1',
        timestamp: now - 20,
        connector: RLO,
        summary: `build ${TOKEN}`,
        severity: 'critical',
      },
      {
        event_id: 'e2',
        timestamp: now - 10,
        connector: 'k8s',
        summary: 'pod restarts',
        severity: 'warning',
      },
    ],
    timeline: [{ ts: now - 20, kind: 'opened', text: `Opened from ${TOKEN}` }],
    proposal: { action_id: 'scale', target: TOKEN, blast_radius: [TOKEN], params: { replicas: 3 } },
    review: {
      plan_hash: TOKEN,
      environment: 'production',
      expires_at: now + 600,
      steps: [`kubectl scale ${TOKEN} --replicas=3`],
    },
    evidence: [
      {
        ref: 'E1',
        ts: '2026-01-01T10:00:00Z',
        source: 'github',
        summary: TOKEN,
        entity: TOKEN,
        payload: TOKEN,
      },
    ],
  };
}

async function serveIncident(page: Page, body: (now: number) => unknown) {
  await page.route(/\/api\/incidents\/inc-long\?/, (route) =>
    route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify(body(Math.floor(Date.now() / 1000))),
    }),
  );
}

/** A real incident on the devcore, so the list has a row. */
async function openFault(): Promise<void> {
  const r = await fetch(`${core.url}/api/devcore-test/fault?project_id=${PROJECT}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ kind: 'crashloop', fix: 'scale', outcome: 'recover' }),
  });
  expect(r.status).toBe(200);
}

const pageWidth = (page: Page) => page.evaluate(() => document.documentElement.scrollWidth);

describe('hardened screens in Chromium at 1280 px', () => {
  it('wraps an unbroken 223-character token everywhere and isolates a right-to-left name', async () => {
    const page = await openApp(browser, core, '#/');
    await page.setViewportSize({ width: 1280, height: 780 });
    await serveIncident(page, (now) => ({ incident: longIncident(now) }));
    await page.evaluate(() => (window.location.hash = '#/incidents/inc-long'));
    await page.getByRole('button', { name: 'Approve and run' }).waitFor({ timeout: 15_000 });
    await page.locator('.inc-ev-row').first().click();
    await screenshot(page, 'hardening-long-token');
    expect(await pageWidth(page)).toBeLessThanOrEqual(1280);
    // No invented risk, and one signal row's columns line up with the next.
    expect(await page.locator('.inc-plan h2').textContent()).toBe('Proposed fix ');
    const times = await page
      .locator('.inc-signal-time')
      .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().left));
    expect(new Set(times).size).toBe(1);
    // The override stays inside its own name: the summary after it keeps its order.
    const iso = await page
      .locator('.inc-signal-text bdi')
      .first()
      .evaluate((e) => getComputedStyle(e).unicodeBidi);
    expect(iso).toBe('isolate');
    await page.context().close();
  });

  it('a malformed answer shows the load error naming the field; the frame stays and the list works', async () => {
    await openFault();
    const page = await openApp(browser, core, '#/');
    await page.setViewportSize({ width: 1280, height: 780 });
    await serveIncident(page, (now) => ({
      incident: {
        ...longIncident(now),
        review: { plan_hash: 'h', environment: 'production', expires_at: now + 600 },
      },
    }));
    await page.evaluate(() => (window.location.hash = '#/incidents/inc-long'));
    await page.getByRole('heading', { name: 'Incident unavailable' }).waitFor({ timeout: 15_000 });
    await page
      .getByText('Unexpected answer from the core: incident.review.steps is missing')
      .waitFor();
    await screenshot(page, 'hardening-malformed');
    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: /Incidents/ })
      .click();
    await page.getByRole('heading', { level: 1, name: 'Incidents' }).waitFor();
    // "23s ago" stays on one line at 1280 px.
    const opened = page.locator('tr.inc-row td:nth-child(4)').first();
    await opened.waitFor();
    const lines = await opened.evaluate((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return range.getClientRects().length;
    });
    expect(lines).toBe(1);
    await page.context().close();
  });
});
