import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

let core: DevcoreHandle;
let browser: Browser;
const pageErrors: string[] = [];

beforeAll(async () => {
  // Real-time pacing, so the trail of a normal answer stays on screen long enough to be seen.
  core = await startDevcore({ env: { DEVCORE_SPEED: '1', DEVCORE_FAULTS: 'off' } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

async function askPage(hash = '#/chat'): Promise<Page> {
  const page = await openApp(browser, core, hash);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  return page;
}

const assistant = (page: Page) => page.locator('.ask-msg.assistant:not(:has(.pending))');
const trail = (page: Page) => page.locator('.ask-answer-box.pending');

describe('Ask Tovra in Chromium', () => {
  it('answers a starter with a trail and citations, follows one, and takes a follow-up', async () => {
    const page = await askPage();
    const starter = page.getByRole('button', {
      name: /^Why is (.+) open, and what should I do\?$/,
    });
    const question = (await starter.textContent())!;
    const incidentId = /^Why is (.+) open/.exec(question)![1]!;
    await starter.click();

    // The question shows at once, then the trail of reads, then the answer.
    await page.locator('.ask-msg.user', { hasText: question }).waitFor();
    await trail(page).getByText('Opening an incident').waitFor();
    await trail(page).getByText('Writing the answer…').waitFor();
    await screenshot(page, 'ask-trail');
    const answer = assistant(page).last();
    await answer.waitFor({ timeout: 20_000 });
    expect(await trail(page).count()).toBe(0);
    await answer.getByRole('heading', { name: new RegExp(`^${incidentId}: `) }).waitFor();
    expect(await answer.getByRole('button', { name: /^Used \d+ reads?$/ }).count()).toBe(1);
    await screenshot(page, 'ask-cited-answer');

    // The "Used n reads" list names the tools.
    await answer.getByRole('button', { name: /^Used \d+ reads?$/ }).click();
    await answer.locator('.ask-used-list').getByText('Opening an incident').waitFor();

    // The chip of the incident read goes to that incident; back returns to the conversation.
    const chip = answer.locator('.ask-chip-cite', { hasText: `${incidentId} is` });
    await chip.click();
    await expect
      .poll(() => page.evaluate(() => window.location.hash))
      .toBe(`#/incidents/${incidentId}`);
    await page.locator('.pf-crumb', { hasText: `/ Incidents / ${incidentId}` }).waitFor();
    await page.goBack();
    await expect
      .poll(() => page.evaluate(() => window.location.hash))
      .toMatch(/^#\/chat\/session\//);
    await assistant(page).last().waitFor();

    // The inline marker links to the same screen as its chip.
    const marker = assistant(page).last().locator('.ask-cite-ref', { hasText: 'T1' }).first();
    expect(await marker.getAttribute('href')).toBe(`#/incidents/${incidentId}`);

    // A follow-up is asked in the same conversation.
    const followUp = assistant(page).last().locator('.ask-followup').first();
    const followText = (await followUp.textContent())!;
    await followUp.click();
    await page.locator('.ask-msg.user', { hasText: followText }).waitFor();
    await expect.poll(() => assistant(page).count(), { timeout: 20_000 }).toBe(2);
    expect(await page.locator('.ask-followup').count()).toBeGreaterThan(0);
    // Only the newest answer offers follow-ups.
    expect(await assistant(page).first().locator('.ask-followup').count()).toBe(0);

    // The newest content (the last lines and the follow-ups) ends above the pinned composer,
    // not behind it, once the transcript has scrolled to it.
    expect(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight)).toBe(
      true,
    );
    const overlap = () =>
      page.evaluate(() => {
        const boxes = document.querySelectorAll('.ask-msg.assistant .ask-answer-box');
        const last = boxes[boxes.length - 1]!.getBoundingClientRect();
        const composer = document.querySelector('.ask-composer')!.getBoundingClientRect();
        return Math.round(last.bottom - composer.top);
      });
    await expect.poll(overlap, { timeout: 5_000 }).toBeLessThanOrEqual(0);
    await screenshot(page, 'ask-follow-up');
    expect(pageErrors).toEqual([]);
  });

  it('stops a slow answer and shows what the core kept', async () => {
    const page = await askPage();
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.fill('How are my services doing right now? #slow');
    await box.press('Enter');
    expect(await box.inputValue()).toBe('');
    await trail(page).getByText('Reading service telemetry').waitFor();
    await trail(page).getByText('Writing the answer…').waitFor();
    await screenshot(page, 'ask-slow-answer');
    await page.getByRole('button', { name: 'Stop' }).click();

    // The stored conversation holds the question alone; no toast, and the text is not put back.
    await page.getByRole('button', { name: 'Send' }).waitFor();
    expect(await trail(page).count()).toBe(0);
    await page.locator('.ask-msg.user', { hasText: '#slow' }).waitFor();
    expect(await assistant(page).count()).toBe(0);
    expect(await page.locator('.toast').count()).toBe(0);
    expect(await box.inputValue()).toBe('');
    expect(pageErrors).toEqual([]);
  });

  it('renames and deletes a conversation', async () => {
    const page = await askPage();
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.fill('What changed or went wrong in the last hour? (to rename)');
    await box.press('Enter');
    await assistant(page).last().waitFor({ timeout: 20_000 });

    const list = page.getByRole('navigation', { name: 'Conversations' });
    const row = list.locator('.ask-row', { hasText: '(to rename)' });
    await row.hover();
    await row.getByRole('button', { name: /^Rename / }).click();
    const name = list.getByRole('textbox', { name: 'Conversation name' });
    expect(await name.evaluate((el) => el === document.activeElement)).toBe(true);
    await name.fill('Last hour, renamed');
    await name.press('Enter');
    const renamed = list.locator('.ask-row', { hasText: 'Last hour, renamed' });
    await renamed.waitFor();
    // The open conversation is the renamed one, marked in the list.
    expect(await renamed.getAttribute('class')).toContain('open');

    // Search narrows the list; a search that matches nothing says so.
    await list.getByRole('searchbox', { name: 'Search conversations' }).fill('RENAMED');
    expect(await list.locator('.ask-row').count()).toBe(1);
    await list.getByRole('searchbox', { name: 'Search conversations' }).fill('no such words');
    await list.getByText('No match.').waitFor();
    await list.getByRole('searchbox', { name: 'Search conversations' }).fill('');

    page.once('dialog', (d) => {
      expect(d.message()).toBe('Delete this conversation?');
      void d.accept();
    });
    await renamed.hover();
    await renamed.getByRole('button', { name: 'Delete Last hour, renamed' }).click();
    await renamed.waitFor({ state: 'detached' });
    // Deleting the open conversation closes it.
    await page.getByText('What do you want to know?').waitFor();
    expect(await page.evaluate(() => window.location.hash)).toBe('#/chat');
    await screenshot(page, 'ask-after-delete');
    expect(pageErrors).toEqual([]);
  });

  it('the send button shows its paper plane at full size', async () => {
    const page = await askPage();
    const send = page.getByRole('button', { name: 'Send' });
    await send.waitFor();
    const size = await send.locator('svg').evaluate((svg) => {
      const r = svg.getBoundingClientRect();
      return [Math.round(r.width), Math.round(r.height)];
    });
    expect(size).toEqual([18, 18]);
    await page.context().close();
  });

  it('starts a question about a service from its route, entity slash and all', async () => {
    const page = await askPage('#/chat/service/k8s%2Fshop%2Fapi');
    await page.getByText('Service: k8s/shop/api').waitFor();
    await page.getByRole('button', { name: 'Clear Service focus' }).click();
    await page.getByRole('combobox', { name: 'Focus on an incident' }).waitFor();
    expect(pageErrors).toEqual([]);
  });
});
