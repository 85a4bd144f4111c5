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

  it('40,000 tool messages and 1,000 error messages keep the window responsive: a bounded trail, one toast', async () => {
    const page = await openApp(browser, core, '#/chat');
    await page.setViewportSize({ width: 1280, height: 780 });
    await craftStream(page, () => {
      let body = '';
      for (let i = 0; i < 40_000; i++) body += frame({ type: 'tool', name: 'tovra_services' });
      for (let i = 0; i < 1_000; i++) body += frame({ type: 'error', message: `Read ${i} failed` });
      // Valid JSON that does not fit its type: skipped, the question goes on.
      return body + frame({ type: 'tool' }) + frame({ type: 'done', session: 7 });
    });
    // The conversation is fetched at the end (no "done" fitted): held back, so the trail is seen.
    await page.route(/\/api\/chat\/sessions\/[^/?]+\?/, async (route) => {
      if (route.request().method() === 'GET') await new Promise((r) => setTimeout(r, 2_000));
      await route.continue();
    });
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.fill('What is going on?');
    await watchMainThread(page);
    await box.press('Enter');
    const trail = page.locator('.ask-answer-box.pending');
    await trail.getByText('39,700 earlier steps').waitFor({ timeout: 30_000 });
    expect(await trail.locator('li').count()).toBeLessThanOrEqual(302);
    await page.waitForTimeout(1_000);
    await screenshot(page, 'hardening-tool-flood');
    await page.getByRole('button', { name: 'Send' }).waitFor({ timeout: 30_000 });
    expect(await trail.count()).toBe(0);
    expect(await page.locator('.toast').count()).toBe(1);
    expect(await page.locator('.toast').textContent()).toContain('Read 0 failed');
    // The question counts as answered: its text is not put back.
    expect(await box.inputValue()).toBe('');
    // Copying the whole trail per message blocked this page for 20 s or more.
    expect(await longestBlock(page)).toBeLessThan(5_000);
    await page.context().close();
  });

  it('a 10 MB answer with 20,000 citations is drawn a part at a time', async () => {
    const page = await openApp(browser, core, '#/chat');
    await page.setViewportSize({ width: 1280, height: 780 });
    const citations = Array.from({ length: 20_000 }, (_, i) => ({
      ref: `T${i + 1}`,
      claim: `claim ${i + 1}`,
      tool: 'tovra_services',
      args: {},
    }));
    const text = 'lorem ipsum dolor sit amet [T1] '.repeat(330_000);
    await craftStream(page, (id) =>
      frame({
        type: 'done',
        session: {
          session_id: id,
          title: 'Large',
          last_activity: '2026-01-01 10:00:00 UTC',
          messages: [
            { id: 'u1', role: 'user', text: 'Large?' },
            { id: 'a1', role: 'assistant', text, meta: { citations, follow_ups: ['More?'] } },
          ],
        },
      }),
    );
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.fill('Large?');
    await watchMainThread(page);
    await box.press('Enter');
    const answer = page.locator('.ask-msg.assistant .ask-answer-box');
    await answer.getByRole('button', { name: 'Show the rest' }).waitFor({ timeout: 30_000 });
    const drawn = () => answer.locator('.ask-answer').evaluate((e) => e.textContent!.length);
    expect(await drawn()).toBeLessThanOrEqual(20_000);
    expect(await answer.locator('.ask-chip-cite').count()).toBe(100);
    await answer.getByText(/^Showing the first [\d,]+ of 10,560,000 characters\./).waitFor();
    await screenshot(page, 'hardening-large-answer');
    // Drawing and parsing it whole blocked this page for 30 s or more.
    expect(await longestBlock(page)).toBeLessThan(10_000);
    await answer.getByRole('button', { name: 'Show the rest' }).click();
    await expect.poll(drawn).toBeGreaterThan(20_000);
    expect(await drawn()).toBeLessThanOrEqual(40_000);
    await page.context().close();
  });
});

const frame = (o: unknown) => `data: ${JSON.stringify(o)}\n\n`;

/** Answers Ask's stream request with a crafted body for the conversation it names. */
async function craftStream(page: Page, body: (sessionId: string) => string): Promise<void> {
  await page.route(/\/api\/chat\/sessions\/[^/?]+\/stream/, async (route) => {
    const id = /sessions\/([^/?]+)\/stream/.exec(route.request().url())![1]!;
    await route.fulfill({
      status: 200,
      contentType: 'text/event-stream',
      body: body(decodeURIComponent(id)),
    });
  });
}

/** Starts recording the longest gap between the ticks of a 10 ms timer on the page. */
async function watchMainThread(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { longestBlock: number };
    w.longestBlock = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      w.longestBlock = Math.max(w.longestBlock, now - last);
      last = now;
    }, 10);
  });
}

const longestBlock = (page: Page) =>
  page.evaluate(() => (window as unknown as { longestBlock: number }).longestBlock);
