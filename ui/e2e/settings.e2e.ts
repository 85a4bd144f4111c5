import type { Browser, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  openApp,
  screenshot,
  shareDevcoreAndBrowser,
  startDevcore,
  type DevcoreHandle,
} from './harness';

const VIEWPORT = { width: 1280, height: 780 };
const SLACK_SECRET = 'https://hooks.slack.com/services/T0001/B0001/s3cr3tS1ackT0kenZq';
const PAGER_SECRET = 'R0ut1ngK3ySecretAbcdEF0123456789';

// The page and the core share two busy cores with other work: give answers time to come.
const eventually = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 15_000 });

let core: DevcoreHandle;
let browser: Browser;

async function api<T>(path: string, init: RequestInit = {}): Promise<T> {
  const r = await fetch(`${core.url}${path}`, {
    ...init,
    headers: {
      Authorization: `Bearer ${core.token}`,
      'Content-Type': 'application/json',
      ...(init.headers as Record<string, string>),
    },
  });
  if (!r.ok) throw new Error(`${init.method ?? 'GET'} ${path}: HTTP ${r.status}`);
  return (await r.json()) as T;
}

interface SettingsRecord {
  poll_interval: number;
  permission_mode: string;
  slack_webhook: string;
  discord_webhook: string;
  pagerduty_key: string;
}

const settings = () => api<SettingsRecord>('/api/settings');
const firstProject = async () =>
  (await api<{ projects: Array<{ id: string; name: string }> }>('/api/projects')).projects[0]!;

async function open(hash: string, on: DevcoreHandle = core): Promise<Page> {
  const page = await openApp(browser, on, hash, { viewport: VIEWPORT });
  await page.getByRole('navigation', { name: 'Settings sections' }).waitFor();
  return page;
}

/** Every place a page could keep or show a value: its text, its fields, its storage. */
async function everythingShown(page: Page): Promise<string> {
  return page.evaluate(() => {
    const fields = [...document.querySelectorAll('input')].map(
      (i) => `${i.value} ${i.placeholder}`,
    );
    const stored = [localStorage, sessionStorage].flatMap((s) =>
      Object.keys(s).map((k) => `${k}=${s.getItem(k)}`),
    );
    return [document.documentElement.outerHTML, ...fields, ...stored].join('\n');
  });
}

shareDevcoreAndBrowser((c, b) => {
  core = c;
  browser = b;
});

describe('settings in the browser view', () => {
  it('changes and saves the poll interval and the permission mode', async () => {
    const page = await open('#/settings/watching');
    const field = page.getByLabel('Default poll interval (seconds)');
    await eventually(() => field.inputValue()).toBe(String((await settings()).poll_interval));
    const save = page.getByRole('button', { name: 'Save' });
    await field.fill('4');
    expect(await save.isDisabled()).toBe(true);
    await field.fill('15');
    await save.click();
    await page.locator('.toast-ok', { hasText: 'Saved' }).waitFor();
    expect((await settings()).poll_interval).toBe(15);
    await eventually(() => save.isDisabled()).toBe(true);

    await page.getByRole('link', { name: 'Autonomy' }).click();
    await page.getByRole('radio', { name: /Watch only/ }).check({ force: true });
    await page.getByRole('button', { name: 'Save' }).click();
    await eventually(async () => (await settings()).permission_mode).toBe('observe');
    await screenshot(page, 'settings-autonomy');

    // A fresh page starts from what the core saved.
    await page.reload();
    await page.getByRole('link', { name: 'Watching' }).click();
    await expect
      .poll(() => page.getByLabel('Default poll interval (seconds)').inputValue())
      .toBe('15');
    await screenshot(page, 'settings-watching');
    await page.context().close();
  });

  it('sends alerting secrets once and never shows or keeps them', async () => {
    const page = await open('#/settings/alerts');
    // Every settings answer the page receives, to check none carries a secret back.
    const bodies: Promise<string>[] = [];
    page.on('response', (r) => {
      if (r.url().includes('/api/settings')) bodies.push(r.text().catch(() => ''));
    });
    // Nor may the page write one to its console, where logs and crash reports pick it up.
    const logged: string[] = [];
    page.on('console', (m) => logged.push(m.text()));
    const slack = page.getByLabel('Slack webhook URL');
    const pager = page.getByLabel('PagerDuty routing key');
    expect(await slack.getAttribute('type')).toBe('password');
    await slack.fill(SLACK_SECRET);
    await pager.fill(PAGER_SECRET);
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('.toast-ok', { hasText: 'Saved' }).waitFor();

    // Emptied, and the placeholders show only the core's display form.
    await eventually(() => slack.inputValue()).toBe('');
    expect(await pager.inputValue()).toBe('');
    await eventually(() => slack.getAttribute('placeholder')).toMatch(/ \(saved\)$/);
    expect(await pager.getAttribute('placeholder')).toMatch(/ \(saved\)$/);
    expect(await page.getByLabel('Discord webhook URL').getAttribute('placeholder')).toBe(
      'not set',
    );
    const saved = await settings();
    expect(saved.slack_webhook).not.toBe('');
    expect(saved.pagerduty_key).not.toBe('');
    await screenshot(page, 'settings-alerting');

    for (const shown of [
      await everythingShown(page),
      ...(await Promise.all(bodies)),
      logged.join('\n'),
    ]) {
      expect(shown).not.toContain('s3cr3tS1ackT0kenZq');
      expect(shown).not.toContain(PAGER_SECRET);
    }
    await page.reload();
    await page.getByLabel('Slack webhook URL').waitFor();
    await eventually(() =>
      page.getByLabel('Slack webhook URL').getAttribute('placeholder'),
    ).toMatch(/saved/);
    const afterReload = await everythingShown(page);
    expect(afterReload).not.toContain('s3cr3tS1ackT0kenZq');
    expect(afterReload).not.toContain(PAGER_SECRET);
    expect(bodies.length).toBeGreaterThan(0);
    await page.context().close();
  });

  it('tests the models and drops the hosted connection', async () => {
    const page = await open('#/settings/inference');
    await page.getByText('Balance: ').waitFor();
    expect(await page.getByText(/^\$\d+\.\d\d$/).count()).toBe(1);
    await page.getByRole('button', { name: 'Test both models' }).click();
    const working = page.locator('.model-state', { hasText: /^\s*Working · [\d.]+s$/ });
    await working.nth(1).waitFor();
    expect(await working.count()).toBe(2);
    await screenshot(page, 'settings-inference');

    await page.getByRole('button', { name: 'Use my own key instead' }).click();
    await page.getByRole('heading', { name: 'Tovra models' }).waitFor({ state: 'detached' });
    expect((await api<{ configured: boolean }>('/api/cloud/status')).configured).toBe(false);
    await page.context().close();
  });

  it('counts and deletes the conversations, and copies the assistant connection', async () => {
    const project = await firstProject();
    const scoped = `?project_id=${encodeURIComponent(project.id)}`;
    for (const title of ['First', 'Second']) {
      await api(`/api/chat/sessions${scoped}`, { method: 'POST', body: JSON.stringify({ title }) });
    }
    const n = (await api<{ sessions: unknown[] }>(`/api/chat/sessions${scoped}`)).sessions.length;
    const page = await open('#/settings/asktovra');
    await page
      .getByText(
        `${n} saved conversations, kept on this core and visible only inside this project.`,
      )
      .waitFor();
    await screenshot(page, 'settings-ask');
    let question = '';
    page.once('dialog', (d) => {
      question = d.message();
      void d.accept();
    });
    await page.getByRole('button', { name: 'Delete conversations' }).click();
    await page.getByText('0 saved conversations', { exact: false }).waitFor();
    expect(question).toBe(`Delete all ${n} conversations for ${project.name}?`);
    expect((await api<{ sessions: unknown[] }>(`/api/chat/sessions${scoped}`)).sessions).toEqual(
      [],
    );

    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.getByRole('link', { name: 'Connect Claude' }).click();
    const code = (await api<{ claude_code: string }>('/api/settings/mcp')).claude_code;
    await page.getByText(code, { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Copy' }).first().click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(code);
    await screenshot(page, 'settings-claude');
    await page.context().close();
  });

  it('in a browser view: no update banner, the Updates panel says how to update a core, About has no crash row', async () => {
    const page = await open('#/settings/updates');
    await page.getByText('npx @halvik/tovra@latest').waitFor();
    expect(await page.getByRole('button', { name: 'Check now' }).count()).toBe(0);
    await screenshot(page, 'settings-updates-browser');
    await page.getByRole('link', { name: 'About' }).click();
    await page.getByText('this browser origin').waitFor();
    expect(await page.getByText('Crash reports').count()).toBe(0);
    // The banner would check 8 s after start; nothing comes in a browser view.
    await page.waitForTimeout(8500);
    expect(await page.getByText(/is available$/).count()).toBe(0);
    await screenshot(page, 'settings-about-browser');
    await page.context().close();
  });
});

describe('settings with long values and a failing core', () => {
  it('wraps long names and display forms', async () => {
    const project = await firstProject();
    const longName =
      `Acme storefront for the northern European wholesale and retail ${'division '.repeat(8)}`.trim();
    await api(`/api/projects/${encodeURIComponent(project.id)}`, {
      method: 'PUT',
      body: JSON.stringify({ project: { name: longName } }),
    });
    await api('/api/settings', {
      method: 'POST',
      body: JSON.stringify({
        discord_webhook: `https://${'very-long-subdomain-of-a-discord-relay.'.repeat(5)}example.com/api/webhooks/1/${'x'.repeat(60)}`,
      }),
    });
    const page = await open('#/settings/alerts');
    await page.getByLabel('Discord webhook URL').waitFor();
    // Nothing sticks out of the window.
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - window.innerWidth,
    );
    expect(overflow).toBeLessThanOrEqual(0);
    await screenshot(page, 'settings-long-values');
    await page.getByRole('link', { name: 'About' }).click();
    await page.getByText('Core address').waitFor();
    await screenshot(page, 'settings-long-about');
    await page.context().close();
  });

  it('a core that stops answering gives the gate "Try again", which recovers once it is back', async () => {
    const other = await startDevcore();
    const page = await openApp(browser, other, '#/overview', { viewport: VIEWPORT });
    await page.getByRole('button', { name: /^Switch project/ }).waitFor();
    await other.stop();
    await page.evaluate(() => {
      window.location.hash = '#/settings/watching';
    });
    const alert = page
      .getByRole('alert')
      .filter({ hasText: 'Could not load this: The Tovra core is not reachable.' });
    await alert.waitFor();
    await screenshot(page, 'settings-failing-core');
    const back = await startDevcore({
      port: other.port,
      dataDir: other.dataDir,
      token: other.token,
      reviewToken: other.reviewToken,
    });
    await alert.getByRole('button', { name: 'Try again' }).click();
    await page.getByLabel('Default poll interval (seconds)').waitFor();
    await page.context().close();
    await back.stop();
  });
});
