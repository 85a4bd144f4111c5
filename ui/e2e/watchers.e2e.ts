import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, screenshot, startDevcore, type DevcoreHandle } from './harness';

// The devcore simulates the server from its host name's first label (see devcore/README.md); a
// finished install starts a real second devcore as the node's core.
const PASSWORD = 'correct horse battery';

let core: DevcoreHandle;
let browser: Browser;
let page: Page;
let pid: string;
/** Every address the page asked for, to see which core serves the screens. */
let requests: string[] = [];
/** What this file's page asked for and printed, from its start: checked for typed secrets. */
const everyUrl: string[] = [];
const consoleLines: string[] = [];

interface Project {
  id: string;
  name: string;
  watcher: { kind: string; node_id: string | null };
}

async function api<T>(path: string, init: RequestInit = {}): Promise<T> {
  const r = await fetch(core.url + path, {
    ...init,
    headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
  });
  if (!r.ok) throw new Error(`${path}: HTTP ${r.status}`);
  return (await r.json()) as T;
}

const project = async () =>
  (await api<{ projects: Project[] }>('/api/projects')).projects.find((p) => p.id === pid)!;

const installButton = () => page.getByRole('button', { name: /^Install Tovra on/ });
const sidebarWhere = () => page.locator('.switcher-text small').textContent();

/** Fills the form for `host` and goes as far as the inspection (or the probe's error). */
async function checkAndInspect(host: string, method: 'password' | 'agent' = 'password') {
  await page.getByLabel('Host or IP').fill(host);
  await page.getByLabel('Username').fill('ubuntu');
  if (method === 'password') {
    await page.getByRole('radio', { name: 'Password' }).check();
    await page.locator('#ssh-password').fill(PASSWORD);
  } else {
    await page.getByRole('radio', { name: 'My SSH agent / default keys' }).check();
  }
  await page.getByRole('button', { name: 'Check server' }).click();
  await page.getByText(/^This server's host key \(ssh-ed25519\) is SHA256:/).waitFor();
  await page.getByRole('checkbox', { name: "This is my server's key" }).check();
  await page.getByRole('button', { name: 'Sign in and inspect' }).click();
  await page.getByText(/ MB RAM · /).waitFor();
}

/** The move's question: nothing is sent until it is answered. Returns its text. */
async function confirmMove(shot?: string): Promise<string> {
  const question = page.getByRole('alertdialog');
  await question.waitFor({ timeout: 30_000 });
  const text = (await question.textContent()) ?? '';
  if (shot) await screenshot(page, shot);
  await question.getByRole('button', { name: /^(Stop \d+ watch(es)? and move|Move)$/ }).click();
  return text;
}

async function openPicker(kind: RegExp) {
  await page.evaluate(() => (window.location.hash = '#/watchers'));
  await page.getByRole('heading', { name: 'Where Tovra watches from' }).waitFor();
  const move = page.getByRole('button', { name: 'Move watcher' });
  await move.click();
  await page.getByRole('button', { name: kind }).click();
}

beforeAll(async () => {
  core = await startDevcore();
  browser = await launchBrowser();
  page = await openApp(browser, core, '#/watchers', { viewport: { width: 1280, height: 780 } });
  page.setDefaultTimeout(15_000);
  page.on('request', (r) => {
    requests.push(r.url());
    everyUrl.push(r.url());
  });
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => consoleLines.push(`${e.message}\n${e.stack ?? ''}`));
  pid = (await api<{ projects: Project[] }>('/api/projects')).projects[0]!.id;
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

describe('SSH install and watcher moves in Chromium', () => {
  it('reads the probe failures and the refused inspections of the simulated servers', async () => {
    await openPicker(/^A server over SSH/);
    await page.getByLabel('Host or IP').fill('unreachable.example.test');
    await page.getByLabel('Username').fill('ubuntu');
    await page.locator('#ssh-password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Check server' }).click();
    await page.getByRole('alert').filter({ hasText: 'the connection timed out' }).waitFor();

    await checkAndInspect('small.example.test');
    await page.getByText(/the Tovra core needs at least 1024 MB/).waitFor();
    expect(await installButton().count()).toBe(0);
    await screenshot(page, 'watchers-small-server');

    // Typed secrets stay in the form: not in the address, not in either storage.
    const kept = await page.evaluate(() => ({
      url: window.location.href,
      stores:
        JSON.stringify({ ...window.localStorage }) + JSON.stringify({ ...window.sessionStorage }),
    }));
    expect(kept.url).not.toContain('horse');
    expect(kept.stores).not.toContain('horse');
  });

  it('a failed install is read, retried with the remedy, and the password is gone after each end', async () => {
    await checkAndInspect('fail.example.test');
    await page.getByRole('radio', { name: 'Docker (recommended)' }).waitFor();
    await installButton().click();
    const banner = page.locator('.ssh-failure');
    await banner.getByText('Start the Tovra core failed.').waitFor();
    await banner.getByText("Tovra's read:").waitFor();
    expect(await page.locator('#ssh-password').inputValue()).toBe('');
    expect(await page.getByRole('button', { name: 'Check server' }).isDisabled()).toBe(true);
    const steps = await page
      .locator('.ssh-steps li')
      .evaluateAll((ls) =>
        ls.map(
          (l) =>
            `${l.getAttribute('data-status')}:${l.querySelector('span')!.firstChild!.textContent}`,
        ),
      );
    expect(steps).toEqual([
      'done:Sign in',
      'done:Install a Tovra key',
      'done:Check the server',
      'done:Pull the Tovra image',
      'failed:Start the Tovra core',
    ]);
    await banner.getByText('What the server said').click();
    await banner
      .locator('pre')
      .getByText(/permission denied/)
      .waitFor();
    await screenshot(page, 'watchers-install-failed');

    // The remedy's strategy; the password is empty now, so the core signs in with its own key.
    await banner.getByRole('button', { name: 'Retry with a native service' }).click();
    await banner.getByText('Run this on the server, then try again:').waitFor();
    expect(await page.getByRole('radio', { name: 'a native service' }).isChecked()).toBe(true);
    expect(await page.locator('.ssh-error').count()).toBe(0);
    expect(await page.locator('.ssh-steps li').first().textContent()).toContain(
      'Signed in with the key Tovra installed',
    );
    await screenshot(page, 'watchers-install-operator-step');
  });

  it('an output Tovra cannot read shows the reason it abstains', async () => {
    await page.getByRole('button', { name: 'Cancel' }).click();
    await openPicker(/^A server over SSH/);
    await checkAndInspect('fail-unknown.example.test', 'agent');
    await installButton().click();
    const banner = page.locator('.ssh-failure');
    await banner.getByText('Check health failed.').waitFor();
    await banner.getByText(/does not show a cause Tovra can stand behind/).waitFor();
    expect(await banner.getByRole('button').count()).toBe(0);
  });

  it('installs on a flaky server after "Try again", moves the watcher there, and the screens read the node', async () => {
    await page.getByRole('button', { name: 'Cancel' }).click();
    await openPicker(/^A server over SSH/);
    await checkAndInspect('flaky.example.test', 'agent');
    await installButton().click();
    await page.getByText('Pull the Tovra image failed.').waitFor();
    await page.getByRole('button', { name: 'Try again' }).click();

    const before = (await project()).watcher;
    const asked = await confirmMove('watchers-move-confirm-to-server');
    expect(asked).toMatch(
      /^Move the watcher to the server over SSH\?This stops (1 watch|all \d+ watches) running on this computer\./,
    );
    await page.getByText('Watcher placement updated').waitFor({ timeout: 30_000 });
    expect(before.kind).toBe('local');
    const moved = await project();
    expect(moved.watcher.kind).toBe('ssh');
    const nodeId = moved.watcher.node_id!;
    const conn = await api<{ url: string }>(`/api/nodes/${nodeId}/connection`);
    await page.getByText('Runs on:').filter({ hasText: 'flaky.example.test' }).waitFor();
    expect(await sidebarWhere()).toBe('ssh');
    await page.locator('.w-nodes').getByText('flaky.example.test').waitFor();
    await screenshot(page, 'watchers-on-node');

    // The watches and the dashboard now come from the node's core, as its project "default".
    requests = [];
    await page.evaluate(() => (window.location.hash = '#/overview'));
    const fromNode = (u: string) =>
      u.startsWith(`${conn.url}/api/`) && u.includes('project_id=default');
    const end = Date.now() + 10_000;
    while (!requests.some(fromNode) && Date.now() < end) await page.waitForTimeout(100);
    expect(requests.some(fromNode)).toBe(true);
    // Only node management names the project on the local core.
    const scopedHere = requests.filter(
      (u) => u.includes(`project_id=${pid}`) && !u.includes('/api/nodes'),
    );
    expect(scopedHere).toEqual([]);
    await screenshot(page, 'watchers-dashboard-from-node');
  });

  it('a move back home that fails at activation says so, and shows the placement the core saved', async () => {
    await openPicker(/^This computer/);
    await page.route(`${core.url}/api/projects/${pid}/activate`, (route) =>
      route.fulfill({
        status: 503,
        contentType: 'application/json',
        body: JSON.stringify({ message: 'The watcher is busy.' }),
      }),
    );
    try {
      const deletes: string[] = [];
      const onRequest = (r: { method(): string; url(): string }) => {
        if (r.method() === 'DELETE') deletes.push(r.url());
      };
      page.on('request', onRequest);
      await page.getByRole('alertdialog').waitFor();
      expect(deletes).toEqual([]);
      await confirmMove();
      await page
        .getByRole('alert')
        .filter({
          hasText:
            /^The placement is saved, but starting the watcher failed on this computer's core\./,
        })
        .waitFor();
      page.off('request', onRequest);
      expect((await project()).watcher).toEqual({ kind: 'local', node_id: null });
      await page.getByText('Runs on:').filter({ hasText: 'this computer' }).waitFor();
      expect(await sidebarWhere()).toBe('this computer');
      await screenshot(page, 'watchers-move-failed');
    } finally {
      await page.unroute(`${core.url}/api/projects/${pid}/activate`);
    }
  });

  it('moves the watcher back to this computer', async () => {
    await page.getByRole('button', { name: 'Cancel' }).click();
    await openPicker(/^This computer/);
    requests = [];
    await confirmMove('watchers-move-confirm-home');
    await page.getByText('Watcher placement updated').waitFor();
    await page.getByText('Runs on:').filter({ hasText: 'this computer' }).waitFor();
    expect(await sidebarWhere()).toBe('this computer');
    expect((await project()).watcher).toEqual({ kind: 'local', node_id: null });
    await page.getByRole('table').waitFor();
    expect(requests).toContain(
      `${core.url}/api/watch/active?project_id=${encodeURIComponent(pid)}`,
    );
    await screenshot(page, 'watchers-back-home');
  });

  it('keeps every typed secret out of storage, the address, request addresses and logs', async () => {
    const keyBody = 'b3BlbnNzaC1rZXktdjEAAAAAkeymaterial42';
    const passphrase = 'passphrase-of-the-key-91';
    const hookSecret = 'XyHookSecret77';
    await openPicker(/^A server over SSH/);
    await page.getByLabel('Host or IP').fill('fail.example.test');
    await page.getByLabel('Username').fill('deploy');
    await page.getByRole('radio', { name: 'Private key' }).check();
    await page
      .locator('#ssh-key')
      .fill(`-----BEGIN OPENSSH PRIVATE KEY-----\n${keyBody}\n-----END OPENSSH PRIVATE KEY-----`);
    await page.locator('#ssh-passphrase').fill(passphrase);
    await page.getByRole('button', { name: 'Check server' }).click();
    await page.getByRole('checkbox', { name: "This is my server's key" }).check();
    await page.getByRole('button', { name: 'Sign in and inspect' }).click();
    await installButton().click();
    await page.locator('.ssh-failure').getByText("Tovra's read:").waitFor({ timeout: 30_000 });
    expect(await page.locator('#ssh-passphrase').inputValue()).toBe('');

    // The Slack address is a secret of the channel too; it leaves the form once saved.
    await page.getByRole('button', { name: 'Cancel' }).click();
    const cloud = page.locator('section.cw');
    // The box follows the core's answer, so it ticks only once the change has been saved.
    await cloud.getByRole('checkbox', { name: /^Watch .* from Tovra Cloud$/ }).click();
    const hook = cloud.getByLabel('Send alerts to Slack (optional webhook URL)');
    await hook.fill(`https://hooks.slack.com/services/T01/B02/${hookSecret}`);
    await cloud.getByRole('button', { name: 'Save' }).click();
    await page.waitForFunction(
      () =>
        (document.querySelector('section.cw input:not([type])') as HTMLInputElement | null)
          ?.value === '',
    );

    const kept = await page.evaluate(() => ({
      url: window.location.href,
      stores:
        JSON.stringify({ ...window.localStorage }) + JSON.stringify({ ...window.sessionStorage }),
      dom: document.documentElement.outerHTML,
    }));
    const places: Record<string, string> = {
      address: kept.url,
      storage: kept.stores,
      'request addresses': everyUrl.join('\n'),
      'browser console': consoleLines.join('\n'),
      'core log': core.log(),
      page: kept.dom,
    };
    const leaks = [];
    for (const secret of [PASSWORD, keyBody, passphrase, hookSecret]) {
      for (const [place, text] of Object.entries(places)) {
        // The key stays in its box until the user clears it; nothing else of the page holds it.
        if (place === 'page' && secret === keyBody) continue;
        if (text.includes(secret)) leaks.push(`${secret} in ${place}`);
      }
    }
    expect(leaks).toEqual([]);
    // The checks above looked at something: the requests and the core did happen.
    expect(everyUrl.some((u) => u.endsWith('/api/nodes/ssh/install'))).toBe(true);
  });
});
