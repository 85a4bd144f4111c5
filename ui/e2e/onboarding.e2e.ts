import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

// A token of the shape the simulated GitHub accepts, and a Redis address it accepts.
const GITHUB_TOKEN = `ghp_${'e2e0'.repeat(9)}`;
const REDIS_URL = 'redis://cache.internal:6379';

let core: DevcoreHandle;
let browser: Browser;
let page: Page;

interface Project {
  id: string;
  name: string;
  domains: string[];
  repos: string[];
  watcher: { kind: string; node_id: string | null };
}

async function api<T>(path: string): Promise<{ status: number; body: T }> {
  const r = await fetch(`${core.url}${path}`, {
    headers: { Authorization: `Bearer ${core.token}` },
  });
  return { status: r.status, body: (await r.json()) as T };
}

async function projects(): Promise<Project[]> {
  return (await api<{ projects: Project[] }>('/api/projects')).body.projects;
}

const button = (name: string | RegExp) =>
  page.getByRole('button', { name, exact: typeof name === 'string' });
const step = (n: number) => page.getByText(`Step ${n} of 6`).waitFor();

async function enabled(name: string | RegExp, ms = 20_000) {
  await page.waitForFunction(
    ([source, flags]) => {
      const re = new RegExp(source!, flags);
      return [...document.querySelectorAll('button')].some(
        (b) => re.test(b.textContent ?? '') && !b.disabled,
      );
    },
    typeof name === 'string' ? [`^${name}$`, ''] : [name.source, name.flags],
    { timeout: ms },
  );
}

/** The entrance animation an element runs ("none" when it runs none). */
async function animation(selector: string): Promise<string> {
  return page
    .locator(selector)
    .first()
    .evaluate((el) => getComputedStyle(el).animationName);
}

/** The project step: a name, its domains, and the project created. */
async function createProject(name: string, domains: string) {
  await step(1);
  await page.getByLabel('Project name').fill(name);
  await page.getByLabel('Their live domains or URLs').fill(domains);
  await button('Create project').click();
  await step(2);
}

describe('onboarding in Chromium', () => {
  beforeAll(async () => {
    core = await startDevcore({ env: { DEVCORE_SCENARIO: 'first-run', DEVCORE_FAULTS: 'off' } });
    browser = await launchBrowser();
    page = await openApp(browser, core);
    page.setDefaultTimeout(15_000);
  });

  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });

  it('walks a first run from the machine check to the dashboard', async () => {
    await page.getByRole('heading', { name: 'Checking this machine' }).waitFor();
    await enabled('Set up a project');
    await page.getByText('19 connector types available').waitFor();
    await screenshot(page, 'onboarding-0-check');
    await button('Set up a project').click();

    await page.getByText('Set up your first project').waitFor();
    expect(await animation('.wz-stage')).toBe('wz-in');
    await page.getByLabel('Project name').fill('Default');
    await button('Create project').click();
    await page
      .getByText(`"default" is reserved for this computer's own credentials. Pick another name.`)
      .waitFor();
    await page.getByLabel('Project name').fill('Acme — Storefront!');
    const preview = page.getByRole('complementary', { name: 'Preview' });
    await preview.getByText('acme-storefront', { exact: true }).waitFor();
    await page.getByLabel('Their live domains or URLs').fill('shop.acme.test, api.acme.test ');
    await page.getByLabel('Their live domains or URLs').press('Enter');
    await preview.getByText('2', { exact: true }).waitFor();
    await screenshot(page, 'onboarding-1-project');
    await button('Create project').click();

    // Code: connect GitHub, type a repository in another case, pick one from the list.
    await step(2);
    await page.getByText('Add a project').waitFor();
    await page.getByLabel('Personal access token *').fill(GITHUB_TOKEN);
    await button('Connect & test').click();
    await page.getByText(/Verified as/).waitFor();
    await page.getByLabel('Repositories for this project').fill('ACME/Storefront');
    await page.getByLabel('Repositories for this project').press('Enter');
    await button('Remove acme/storefront').waitFor();
    await page.getByLabel('Search repositories').fill('checkout-api');
    await page.locator('.wz-repo').filter({ hasText: 'checkout api for acme' }).click();
    await button('Continue with 2').waitFor();
    await screenshot(page, 'onboarding-2-code');
    await button('Continue with 2').click();

    // Infrastructure: Redis with credentials, Kubernetes for its namespaces.
    await step(3);
    await page.getByText('2 repositories').waitFor();
    await button(/^Redis/).click();
    await page.getByLabel(/Connection URL/).fill(REDIS_URL);
    await button('Connect & test').click();
    await button('Continue with 1 connected').waitFor();
    await button(/^Kubernetes/).click();
    await page.getByLabel('Kubernetes namespaces to watch').fill('shop payments');
    await page.getByLabel('Kubernetes namespaces to watch').press('Enter');
    await screenshot(page, 'onboarding-3-infrastructure');
    // Back to the code step and on again: the open tiles and the typed namespaces are still there.
    await button(/Back/).click();
    await step(2);
    await button('Continue with 2').click();
    await step(3);
    await button('Remove shop').waitFor();
    await button('Remove payments').waitFor();
    expect(await button(/^Kubernetes/).getAttribute('aria-pressed')).toBe('true');
    await button('Continue with 1 connected').click();

    await step(4);
    expect(await button('Start watching').isDisabled()).toBe(true);
    await button(/This computer/).click();
    await page.getByText('The watcher will run on this computer').waitFor();
    await screenshot(page, 'onboarding-4-watcher');
    await button('Start watching').click();

    // Map: the three phases, the components found, no way back.
    await step(5);
    await page
      .getByRole('heading', { name: /^Found \d+ components in Acme — Storefront!$/ })
      .waitFor();
    await enabled('Continue');
    await page.getByText('Reading 2 repositories in the background').waitFor();
    expect(await button(/Back/).count()).toBe(0);
    expect(await button('Cancel setup').count()).toBe(0);
    await page.waitForTimeout(2200);
    await screenshot(page, 'onboarding-5-map');
    await button('Continue').click();

    // Scope: answer, walk to the last question and save.
    await step(6);
    await page.getByText(/^Question 1 of \d+$/).waitFor({ timeout: 40_000 });
    await page.getByRole('radio').first().click();
    await screenshot(page, 'onboarding-6-scope');
    while ((await button('Next').count()) > 0) await button('Next').click();
    await button('Save scope').click();

    await page.getByRole('heading', { level: 1, name: 'Acme — Storefront!' }).waitFor();
    expect(new URL(page.url()).hash).toBe('#/overview');
    await screenshot(page, 'onboarding-7-dashboard');

    const [made] = await projects();
    expect(made).toMatchObject({
      id: 'acme-storefront',
      name: 'Acme — Storefront!',
      domains: ['shop.acme.test', 'api.acme.test'],
      repos: ['acme/storefront', 'acme/checkout-api'],
      namespaces: ['shop', 'payments'],
      watcher: { kind: 'local', node_id: null },
    });
    const { body: watches } = await api<{ watches: { connector: string }[] }>(
      '/api/watch/active?project_id=acme-storefront',
    );
    expect(watches.watches.length).toBeGreaterThan(0);
    const { body: scope } = await api<{ scope: { criticality: string } | null }>(
      '/api/projects/acme-storefront/scope',
    );
    expect(scope.scope?.criticality).toBeTruthy();
  });

  it('adds a second project, cancels half-way keeping it, adds a third in one click and removes it', async () => {
    // With reduced motion nothing in the wizard moves.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.getByRole('button', { name: /Switch project/ }).click();
    await page.getByRole('menuitem', { name: /New project/ }).click();
    await createProject('Globex', 'globex.test');
    expect(await animation('.wz-stage')).toBe('none');
    await button('Skip for now').click();
    await step(3);
    await button(/^Redis/).click();
    await page.getByLabel(/Connection URL/).fill(REDIS_URL);
    await button('Connect & test').click();
    await button('Continue with 1 connected').waitFor();
    await screenshot(page, 'onboarding-cancel-half-way');
    await button('Cancel setup').click();

    // A project already created stays, with its connection; the project selected before returns.
    await page.getByRole('heading', { level: 1, name: 'Acme — Storefront!' }).waitFor();
    expect((await projects()).map((p) => p.id)).toEqual(['acme-storefront', 'globex']);
    const { body: kept } = await api<{ connectors: { id: string; status: string }[] }>(
      '/api/connectors?project_id=globex',
    );
    expect(kept.connectors.find((c) => c.id === 'redis')?.status ?? 'unconfigured').not.toBe(
      'unconfigured',
    );

    // Another project, with a domain still being typed when "Create project" is pressed: one
    // press of the mouse creates it, with that domain, in one request.
    await page.getByRole('button', { name: /Switch project/ }).click();
    await page.getByRole('menuitem', { name: /New project/ }).click();
    await step(1);
    const creates: string[] = [];
    const onRequest = (r: { method(): string; url(): string; postData(): string | null }) => {
      if (r.method() === 'POST' && r.url().endsWith('/api/projects'))
        creates.push(r.postData() ?? '');
    };
    page.on('request', onRequest);
    await page.getByLabel('Project name').fill('Initech');
    await page
      .getByLabel('Their live domains or URLs')
      .fill('a-rather-long-host-name.initech.test');
    const create = button('Create project');
    const box = (await create.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    await step(2);
    page.off('request', onRequest);
    expect(creates.map((b) => JSON.parse(b) as unknown)).toEqual([
      {
        project: {
          id: 'initech',
          name: 'Initech',
          domains: ['a-rather-long-host-name.initech.test'],
        },
      },
    ]);
    await button('Skip for now').click();
    await step(3);
    await button('Continue').waitFor();
    expect(await page.locator('.wz-tile.on').count()).toBe(0);
    await button('Continue').click();
    await step(4);
    await button(/This computer/).click();
    await button('Start watching').click();
    await step(5);
    await page.getByText('No repositories connected').waitFor();
    await page.locator('.wz-node').first().waitFor();
    expect(await animation('.wz-node')).toBe('none');
    await enabled('Continue');
    await button('Continue').click();
    await step(6);
    await enabled(/^(Next|Save scope)$/, 40_000);
    await button("Skip, I'll do this later").click();
    await page.getByRole('heading', { level: 1, name: 'Initech' }).waitFor();
    expect((await projects()).map((p) => p.id)).toEqual(['acme-storefront', 'globex', 'initech']);

    // Removal asks for the exact id and leaves the other project alone.
    await page.getByRole('link', { name: 'Settings' }).click();
    await page.getByRole('heading', { name: 'Remove project' }).waitFor();
    const confirm = page.getByLabel('Type initech to confirm');
    await confirm.fill('Initech');
    expect(await button('Remove Initech').isDisabled()).toBe(true);
    await confirm.fill('initech');
    await screenshot(page, 'onboarding-remove');
    await button('Remove Initech').click();
    await page.getByRole('heading', { level: 1, name: 'Acme — Storefront!' }).waitFor();
    expect(new URL(page.url()).hash).toBe('#/overview');
    expect((await projects()).map((p) => p.id)).toEqual(['acme-storefront', 'globex']);
    const { body: left } = await api<{ watches: unknown[] }>(
      '/api/watch/active?project_id=acme-storefront',
    );
    expect(left.watches.length).toBeGreaterThan(0);
  });
});

describe('the machine check in Chromium, with a core that stops answering', () => {
  it('blocks "Set up a project" while the core is unreachable, until "Check again" reaches it', async () => {
    const fresh = await startDevcore({ env: { DEVCORE_SCENARIO: 'first-run' } });
    const b = await launchBrowser();
    try {
      const p = await openApp(b, fresh);
      p.setDefaultTimeout(15_000);
      await p.getByText('19 connector types available').waitFor();
      // From here on the core's health answer never arrives, as from a core that went away.
      await p.route('**/api/health', (route) => route.abort('connectionrefused'));
      await p.evaluate(() => (location.hash = '#/'));
      await p.reload();
      await p.getByText('Cannot reach the Tovra core').waitFor();
      await p.getByText('The Tovra core is not reachable.').waitFor();
      const setUp = p.getByRole('button', { name: 'Set up a project', exact: true });
      expect(await setUp.isDisabled()).toBe(true);
      expect(await p.getByText(/^You can continue/).count()).toBe(0);
      await screenshot(p, 'onboarding-core-unreachable');

      await p.unroute('**/api/health');
      await p.getByRole('button', { name: 'Check again', exact: true }).click();
      await p.getByText('19 connector types available').waitFor();
      await p.waitForFunction(() =>
        [...document.querySelectorAll('button')].some(
          (x) => x.textContent === 'Set up a project' && !x.disabled,
        ),
      );
      expect(await p.getByText('Cannot reach the Tovra core').count()).toBe(0);
    } finally {
      await b.close();
      await fresh.stop();
    }
  });
});
