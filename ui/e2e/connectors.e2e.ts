import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

// A well-formed example key pair: the devcore's simulated AWS accepts its shape.
const GOOD = { key: 'AKIAIOSFODNN7EXAMPLE', secret: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY' };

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

/** Reads the core's own watch list of the project, to check what the UI asked for. */
async function coreWatches(projectId: string): Promise<Watch[]> {
  const r = await fetch(`${core.url}/api/watch/active?project_id=${encodeURIComponent(projectId)}`, {
    headers: { Authorization: `Bearer ${core.token}` },
  });
  const body = (await r.json()) as { watches: Watch[] };
  return body.watches.filter((w) => w.connector === 'aws');
}

async function projectId(): Promise<string> {
  const r = await fetch(`${core.url}/api/projects`, { headers: { Authorization: `Bearer ${core.token}` } });
  const { projects } = (await r.json()) as { projects: { id: string }[] };
  return projects[0]!.id;
}

async function connectedCount(): Promise<number> {
  const text = await page.getByText(/^\d+ connected$/).textContent();
  return Number(/^(\d+)/.exec(text ?? '')![1]);
}

const awsTile = () => page.locator('a.connectors-tile[href="#/connectors/aws"]');

describe('connectors and watches in Chromium', () => {
  beforeAll(async () => {
    core = await startDevcore();
    browser = await launchBrowser();
    page = await openApp(browser, core, '#/connectors');
  });

  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });

  it('connects AWS, watches a found and a typed service, re-times, pauses, resumes and stops', async () => {
    const pid = await projectId();
    await page.getByRole('heading', { name: 'Infrastructure' }).waitFor();
    const before = await connectedCount();
    await expectText(awsTile(), 'not connected');
    await screenshot(page, 'connectors-list');

    await awsTile().click();
    await page.getByRole('heading', { name: 'How it works' }).waitFor();
    expect(page.url()).toContain('#/connectors/aws');

    // Bad credentials: the core's message shows and the typed values stay.
    await page.getByLabel('Access key ID *').fill('AKIA-not-a-key');
    await page.getByLabel('Secret access key *').fill(GOOD.secret);
    await page.getByRole('button', { name: 'Connect & test' }).click();
    const refusal = page.locator('.credform-status.bad');
    await refusal.waitFor();
    expect(await refusal.textContent()).toContain('AWS rejected the access key');
    expect(await page.getByLabel('Access key ID *').inputValue()).toBe('AKIA-not-a-key');
    await screenshot(page, 'connectors-bad-credentials');

    // Good credentials: verified, inputs emptied and, once re-loaded, the unchanged hint.
    await page.getByLabel('Access key ID *').fill(GOOD.key);
    await page.getByRole('button', { name: 'Connect & test' }).click();
    await page.getByText(/^ ?Verified as arn:aws:iam::\d{12}:user\/tovra-readonly$/).waitFor();
    await page.getByRole('button', { name: 'Update & re-test' }).waitFor();
    const keyBox = page.getByLabel('Access key ID', { exact: true });
    expect(await keyBox.inputValue()).toBe('');
    expect(await keyBox.getAttribute('placeholder')).toBe('•••• unchanged');
    expect(await page.getByLabel('Secret access key', { exact: true }).getAttribute('placeholder')).toBe(
      '•••• unchanged',
    );

    // A found resource.
    await page.getByRole('heading', { name: 'Found in your account' }).waitFor();
    const first = page.locator('.connectors-found li').first();
    const foundId = (await first.locator('.mono').count())
      ? await first.locator('.mono').textContent()
      : await first.locator('b').textContent();
    await first.getByRole('button', { name: 'Watch' }).click();
    await page.getByRole('cell', { name: foundId!, exact: true }).waitFor();
    await screenshot(page, 'connectors-found-watched');

    // A typed one, with an interval below the minimum.
    await page.getByLabel('Every (s)').fill('3');
    await page.getByLabel('Add a service').fill('  cloudwatch:alarms ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('cell', { name: 'cloudwatch:alarms', exact: true }).waitFor();
    expect(await page.getByLabel('Add a service').inputValue()).toBe('');
    await page.getByText('2 watched').waitFor();
    let watches = await coreWatches(pid);
    expect(watches.map((w) => [w.target, w.interval]).sort()).toEqual(
      [['cloudwatch:alarms', 5], [foundId!, 60]].sort(),
    );

    // Re-time: unchanged sends nothing, a new number is applied on Enter.
    const box = page.getByLabel('Interval for cloudwatch:alarms');
    expect(await box.inputValue()).toBe('5');
    await box.fill('120');
    await box.press('Enter');
    await poll(async () => (await coreWatches(pid)).find((w) => w.target === 'cloudwatch:alarms')?.interval === 120);

    // Pause, resume, stop.
    await page.getByRole('button', { name: 'Pause cloudwatch:alarms' }).click();
    const row = page.getByRole('row').filter({ hasText: 'cloudwatch:alarms' });
    await row.locator('.chip', { hasText: 'paused' }).waitFor();
    await screenshot(page, 'connectors-paused');
    await page.getByRole('button', { name: 'Resume cloudwatch:alarms' }).click();
    await page.getByRole('button', { name: 'Pause cloudwatch:alarms' }).waitFor();
    watches = await coreWatches(pid);
    expect(watches.find((w) => w.target === 'cloudwatch:alarms')?.status).not.toBe('paused');
    await page.getByRole('button', { name: 'Stop watching cloudwatch:alarms' }).click();
    await page.getByText('1 watched').waitFor();
    expect((await coreWatches(pid)).map((w) => w.target)).toEqual([foundId]);

    // The list follows: one more connected provider, and its watched service.
    await page.getByRole('link', { name: 'All connectors' }).click();
    await expectText(awsTile(), '1 service watched');
    await expectText(awsTile(), 'connected');
    expect(await awsTile().getAttribute('class')).toContain('on');
    expect(await connectedCount()).toBe(before + 1);
    await page.getByRole('button', { name: 'connected', exact: true }).click();
    expect(await page.getByRole('button', { name: 'connected', exact: true }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    await awsTile().waitFor();
    await screenshot(page, 'connectors-list-connected');
  });

  it('disconnects and the tile goes back to not connected', async () => {
    await page.evaluate(() => {
      window.location.hash = '#/connectors/aws';
    });
    await page.getByRole('button', { name: 'Disconnect' }).click();
    await page.getByRole('button', { name: 'Connect & test' }).waitFor();
    expect(await page.getByLabel('Access key ID *').getAttribute('placeholder')).toBe('AKIA…');
    await page.getByRole('link', { name: 'All connectors' }).click();
    await page.getByRole('button', { name: 'all', exact: true }).click();
    await expectText(awsTile(), 'not connected');
  });
});

async function expectText(loc: ReturnType<Page['locator']>, text: string) {
  await loc.getByText(text, { exact: true }).first().waitFor();
}

async function poll(check: () => Promise<boolean>, ms = 10_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('condition not met in time');
}
