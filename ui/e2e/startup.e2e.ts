import type { Browser } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  launchBrowser,
  openApp,
  screenshot,
  shareDevcoreAndBrowser,
  startDevcore,
  type DevcoreHandle,
} from './harness';

// The policy the desktop shell sends with the page.
const SHELL_CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: blob:; connect-src 'self' ipc: tovra://localhost http://127.0.0.1:* ws://127.0.0.1:* https: wss:";

let core: DevcoreHandle;
let browser: Browser;

shareDevcoreAndBrowser((c, b) => {
  core = c;
  browser = b;
});

describe('start-up in the browser view', () => {
  it('shows the splash while the project list is on its way, and its error with "Try again"', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    let fail = true;
    await page.route('**/api/projects', async (route) => {
      await held;
      if (fail)
        await route.fulfill({
          status: 503,
          contentType: 'application/json',
          body: '{"message":"The core is still loading its projects."}',
        });
      else await route.continue();
    });
    await page.goto(`${core.url}/#tovra-token=${core.token}&tovra-review=${core.reviewToken}`);
    await page.getByText('Starting Tovra…').waitFor();
    await screenshot(page, 'startup-splash');
    release();
    await page.getByRole('alert').getByText('The core is still loading its projects.').waitFor();
    await screenshot(page, 'startup-splash-error');
    fail = false;
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('button', { name: /^Switch project/ }).waitFor();
    await context.close();
  });

  it("a browser view opened without a token shows the core's refusal", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${core.url}/#/`);
    const alert = page.getByRole('alert');
    await alert.waitFor();
    expect((await alert.textContent())?.length).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'Try again' }).waitFor();
    await context.close();
  });

  it("runs under the shell's content-security policy without a violation", async () => {
    // A page answered by interception counts as a public address to Chromium, which then blocks
    // its requests to 127.0.0.1; this browser leaves those checks out.
    const lenient = await launchBrowser({
      args: [
        '--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessChecks,BlockInsecurePrivateNetworkRequests',
      ],
    });
    const context = await lenient.newContext();
    const page = await context.newPage();
    const violations: string[] = [];
    page.on('console', (m) => {
      if (/Content Security Policy|Refused to/i.test(m.text())) violations.push(m.text());
    });
    await page.route(`${core.url}/`, async (route) => {
      const response = await route.fetch();
      await route.fulfill({
        response,
        headers: { ...response.headers(), 'content-security-policy': SHELL_CSP },
      });
    });
    await page.goto(`${core.url}/#tovra-token=${core.token}&tovra-review=${core.reviewToken}`);
    await page.getByText('Monitoring').waitFor({ timeout: 15_000 });
    // Icons and fonts came through as well.
    await page.waitForFunction(() => document.fonts.check('14px Geist'));
    expect(violations).toEqual([]);
    // The policy was in force: an inline script is refused on this page.
    const inline = await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__tovraInline = 1';
      document.head.appendChild(s);
      return (window as { __tovraInline?: number }).__tovraInline === 1 ? 'ran' : 'blocked';
    });
    expect(inline).toBe('blocked');
    await lenient.close();
  });

  it('a first run shows the onboarding instead of the main frame', async () => {
    const fresh = await startDevcore({ env: { DEVCORE_SCENARIO: 'first-run' } });
    try {
      const page = await openApp(browser, fresh);
      await page.waitForFunction(() => !document.body.textContent?.includes('Starting Tovra…'));
      expect(await page.locator('.sidebar').count()).toBe(0);
      await screenshot(page, 'startup-first-run');
      await page.context().close();
    } finally {
      await fresh.stop();
    }
  });

  it('the page shell carries the title, the three icons and one script module', async () => {
    const html = await (await fetch(`${core.url}/`)).text();
    expect(html).toContain('<title>Tovra</title>');
    for (const icon of ['/favicon.svg', '/favicon.ico', '/favicon.png']) {
      expect(html).toContain(`href="${icon}"`);
      expect((await fetch(core.url + icon)).status).toBe(200);
    }
    expect(html.match(/<script/g)).toHaveLength(1);
    expect(html).toMatch(
      /<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/,
    );
    expect(html).not.toMatch(/<script[^>]*>[^<]+<\/script>/);
  });
});
