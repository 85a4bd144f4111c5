#!/usr/bin/env node
// End to end: the web UI's screens in the real shell window (WebKitGTK), driven through
// WebKitWebDriver against the development core the shell starts. Every step leaves a screenshot
// in the output folder, for a person to look at. Last, where xdotool is installed, a shell
// started without automation saves the audit export into its download folder.
//
//   node shell/tests/e2e/screens.e2e.mjs --shell build/tovra [--driver /usr/bin/WebKitWebDriver]
//                                        [--out build/e2e-screens]
//
// Needs a display (scripts/test.sh runs everything under Xvfb). Exits 77 (skipped) without one.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';

import {
  LOCATE,
  css,
  e2eTarget,
  labelled,
  option,
  pageDriver,
  processesOfRun,
  profileEnv,
  repoRoot,
  runChecks,
  sleep,
  withText,
  xpath,
  xpathString,
} from './webdriver.mjs';

const { shellBinary, driverBinary } = e2eTarget();
const outDir = resolve(repoRoot, option('out', join(dirname(shellBinary), 'e2e-screens')));

// The development core the shell starts: fast, and with the route that opens a fault now.
process.env.DEVCORE_SPEED = '20';
process.env.DEVCORE_TEST_HOOKS = '1';

const PROJECT = 'acme-storefront';

let shell;
let core; // { url, token }

const page = pageDriver(() => shell, { outDir });
const { until, see, click, fill, go, screenshot } = page;

// Links the page clicks to hand data to a download, recorded as they are clicked.
const WATCH_BLOB_LINKS = `
  if (!window.__downloads) {
    window.__downloads = [];
    document.addEventListener('click', (e) => {
      const a = e.target instanceof Element && e.target.closest('a[download]');
      if (a) window.__downloads.push({ href: a.href, download: a.download });
    }, true);
  }`;

async function api(method, path, body) {
  const sep = path.includes('?') ? '&' : '?';
  const r = await fetch(`${core.url}${path}${sep}project_id=${PROJECT}`, {
    method,
    headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.ok(r.ok, `${method} ${path}: HTTP ${r.status}`);
  return r.json();
}

// --- the checks, in order ------------------------------------------------------------------

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

check('the main frame shows the demo project', async () => {
  await until('the sidebar with the project', `
    const side = document.querySelector('nav, aside');
    return !!side && document.body.innerText.includes('Acme storefront');`, [], 60_000);
  await page.watchProblems();
  core = await page.coreConnection();
  // Geist is the face the UI asks for; the page must really have it, not a fallback.
  const fonts = await until('the fonts', `
    return document.fonts.status === 'loaded' && {
      sans: document.fonts.check('16px Geist'),
      mono: document.fonts.check('16px "Geist Mono"'),
      body: getComputedStyle(document.body).fontFamily,
    };`);
  assert.ok(fonts.sans, `Geist is not available: ${JSON.stringify(fonts)}`);
  await until('the live stream', `return document.body.innerText.includes('Monitoring');`, [], 20_000);
  await screenshot('main-frame');
});

check('the dashboard shows the decisions, the figures and its views', async () => {
  await go('#/overview');
  await see(css('section[aria-label="Decisions waiting"]'), 20_000);
  const page = await until('the banner, the figures and the rail', `
    const banner = document.querySelector('section[aria-label="Decisions waiting"] h2');
    const kpis = [...document.querySelectorAll('.db-kpi-value')].map((k) => k.textContent);
    const pending = document.querySelectorAll('a.db-pending').length;
    return banner && kpis.length === 4 && !kpis.includes('—') && pending > 0 &&
      { banner: banner.textContent, kpis, pending };`, [], 30_000);
  assert.match(page.banner, /^\d+ decisions? need your attention$/);
  await until('the service cards', `return document.querySelectorAll('.tm-grid > *').length > 0;`, [], 20_000);
  await screenshot('dashboard');

  // A pending decision opens its incident.
  const id = await shell.execute(`return document.querySelector('a.db-pending .db-id').textContent;`);
  await click(css('a.db-pending'));
  await until('the incident', 'return location.hash === arguments[0];', [`#/incidents/${id}`]);

  await go('#/overview/activity');
  await see(xpath(withText('h2', 'Live event stream')), 20_000);
  await until('the event feed', `return document.querySelectorAll('.db-feed > li').length > 0;`, [], 20_000);
  await see(css('a.db-urgent'));
  await screenshot('dashboard-activity');
});

check('an incident is diagnosed, its plan frozen and approved, and it recovers', async () => {
  const { incident } = await api('POST', '/api/devcore-test/fault', {
    kind: 'crashloop',
    fix: 'scale',
    outcome: 'recover',
  });
  const id = incident.id;
  await go('#/incidents');
  const row = xpath(`//tr[contains(@class,'inc-row')][contains(normalize-space(.), ${xpathString(id)})]`);
  await see(row, 20_000);
  await screenshot('incidents-list');
  await click(row);
  await until('the detail', 'return location.hash === arguments[0];', [`#/incidents/${id}`]);
  await see(xpath(withText('h2', 'Not diagnosed yet')));
  await screenshot('incident-not-diagnosed');
  await click(xpath(withText('button', 'Diagnose now')));
  await see(xpath(`//h2[starts-with(normalize-space(.), 'Diagnosis')]`), 30_000);
  await see(css('section.inc-plan'), 20_000);
  await screenshot('incident-diagnosed');

  await fill(css('section.inc-plan select'), 'staging');
  await until('staging chosen', `return document.querySelector('section.inc-plan select').value === 'staging';`);
  await click(xpath(`//section[contains(@class,'inc-plan')]//button[contains(normalize-space(.), 'Review exact plan')]`));
  await see(xpath(withText('button', 'Approve and run')), 20_000);
  const planLine = await shell.execute(`return document.querySelector('.inc-planline').textContent;`);
  assert.match(planLine, /^Plan [0-9a-f]{16}… · staging · expires /);
  await screenshot('incident-plan-frozen');

  await click(xpath(withText('button', 'Approve and run')));
  await until('the approval', `return document.body.innerText.includes('Approved — Tovra is executing and will verify');`);
  await until('recovered', `
    const chip = [...document.querySelectorAll('.pf-sub .chip')].find((c) => c.textContent === 'recovered');
    return !!chip && !document.querySelector('section.inc-plan');`, [], 45_000);
  await until('the timeline entry', `
    return [...document.querySelectorAll('.inc-tl-ok')].some((e) => e.textContent.includes('Recovered'));`);
  await screenshot('incident-recovered');
});

check('the audit trail lists the run, the chain is intact and the CSV export saves', async () => {
  await go('#/audit');
  await until('the chain verdict', `
    return document.body.innerText.includes('Hash chain intact — no entry has been altered or removed');`);
  await until('the decision entry', `
    return [...document.querySelectorAll('tbody tr')].some((r) => r.textContent.includes(' · approved'));`);
  await screenshot('audit');

  // Where a user clicks, for the download check below in a window without automation.
  clickPoints = await shell.execute(`
    const centre = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; };
    window.scrollTo(0, 0);
    return {
      audit: centre(document.querySelector('a[href="#/audit"]')),
      csv: centre([...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'CSV')),
    };`);

  // The export is fetched and handed to the web view's download. WebKit starts no download in a
  // view under automation, so the file itself is not looked for here; the request must succeed
  // (a failure shows an error toast) and the saved file is the shell's job (download_names_test).
  await shell.execute(WATCH_BLOB_LINKS);
  await click(xpath(withText('button', 'CSV')));
  const link = await until('the export handed to the download', `
    return window.__downloads.length > 0 && window.__downloads[0];`);
  assert.match(link.href, /^blob:tovra:\/\/localhost\//);
  assert.equal(link.download, 'tovra-audit.csv');
  await sleep(500);
  const toasts = await shell.execute(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`);
  assert.ok(!toasts.some((t) => /Export failed|fetch/i.test(t)), `export failed: ${JSON.stringify(toasts)}`);
});

check('a connector is connected with its credentials', async () => {
  await go('#/connectors');
  await see(xpath(`//*[self::h2 or self::h3][normalize-space(.)='Infrastructure']`), 20_000);
  await screenshot('connectors-list');
  await click(css('a.connectors-tile[href="#/connectors/azure"]'));
  await see(xpath(`//*[self::h2 or self::h3][normalize-space(.)='How it works']`));
  const field = (label) =>
    xpath(`//input[@id=//label[starts-with(normalize-space(.), ${xpathString(label)})]/@for]`);
  await fill(field('Tenant ID'), '72f988bf-86f1-41af-91ab-2d7cd011db47');
  await fill(field('Client ID'), '04b07795-8ddb-461a-bbee-02f9e1bf7b46');
  await fill(field('Client secret'), 'q8Z~4nT.vR2xY7wK_pL3mS9dF6gH1jA0');
  await fill(field('Subscription ID'), '3f2a9c1e-5b7d-4e8f-a1c2-d3e4f5a6b7c8');
  await screenshot('connector-form');
  await click(xpath(withText('button', 'Connect & test')));
  await until('the verification', `return document.body.innerText.includes('Verified as tovra-reader@72f988bf');`, [], 20_000);
  await see(xpath(withText('button', 'Update & re-test')));
  await until('the found resources', `return document.body.innerText.includes('Watch all 3');`, [], 20_000);
  await screenshot('connector-connected');
});

// Positions of a canvas's nodes once the layout worker has answered: many distinct transforms.
const LAID_OUT = `
  const xs = [...document.querySelectorAll(arguments[0] + ' .react-flow__node')].map((n) => n.style.transform);
  return xs.length > 3 && new Set(xs).size > 3 && xs.length;`;

check('the system map lays out in the layout worker', async () => {
  await go('#/topology');
  await until('the laid-out map', LAID_OUT, ['.sysmap-canvas'], 60_000);
  await sleep(500); // the fit-to-view animation
  await screenshot('system-map');
  const incident = await shell.execute(`return !!document.querySelector('.sysmap-node.sysmap-incident');`);
  if (incident) {
    await click(css('.sysmap-node.sysmap-incident'));
    await see(css('.sysmap-incident-btn'));
    await screenshot('system-map-node');
    // The node's incident banner leads to that incident.
    const id = await shell.execute(
      `return /^Incident (\\S+) ·/.exec(document.querySelector('.sysmap-incident-btn').textContent)[1];`,
    );
    await click(css('.sysmap-incident-btn'));
    await until('the incident', 'return location.hash === arguments[0];', [`#/incidents/${id}`]);
  }
});

check('the services view draws its cards', async () => {
  await go('#/overview/services');
  await until('the service cards', `return document.querySelectorAll('.tm-grid > *').length > 0;`, [], 20_000);
  await until('sparklines', `return document.querySelectorAll('.tm-grid svg polyline, .tm-grid svg path').length > 0;`, [], 20_000);
  await screenshot('services');
});

check('the code map scans and draws its modules', async () => {
  await go('#/overview/code');
  await click(xpath(`//button[normalize-space(.)='Scan repositories' or normalize-space(.)='Rescan']`), 20_000);
  await until('the laid-out modules', LAID_OUT, ['.codemap-canvas'], 60_000);
  await sleep(500);
  await screenshot('code-map');
});

check('Ask Tovra answers a starter question with cited reads', async () => {
  await go('#/chat');
  await see(xpath(withText('h2', 'What do you want to know?')), 20_000);
  await screenshot('ask-starters');
  await click(xpath(withText('button', 'How are my services doing right now?')));
  await until('the cited answer', `
    const answer = document.querySelector('.ask-msg.assistant .ask-answer-box:not(.pending)');
    return !!answer && answer.querySelectorAll('.ask-chip-cite').length > 0 &&
      [...answer.querySelectorAll('button')].some((b) => /^Used \\d+ reads?$/.test(b.textContent.trim()));`, [], 30_000);
  await until('the list names it', `
    return [...document.querySelectorAll('.ask-row-title')].some((t) => t.textContent.startsWith('How are my services'));`);
  await screenshot('ask-answer');
});

// The devcore simulates the server from its host name and runs the node's core as a second
// devcore; the shell's page reaches that core from tovra://localhost like the local one.
const RUNS_ON_IS = `return [...document.querySelectorAll('.pf-sub b')].some((b) => b.textContent === arguments[0]);`;
const sidebarWhere = `return document.querySelector('.switcher-text small').textContent;`;

// The move asks first, naming how many watches stop; nothing is sent before it is answered.
const CONFIRM_MOVE = `//*[@role='alertdialog']//button[starts-with(normalize-space(.),'Stop ') or normalize-space(.)='Move']`;
async function confirmMove(shot) {
  await see(xpath(CONFIRM_MOVE), 30_000);
  if (shot) await screenshot(shot);
  await click(xpath(CONFIRM_MOVE));
}

async function openPicker(card) {
  await go('#/watchers');
  await see(xpath(withText('h1', 'Where Tovra watches from')), 20_000);
  await click(xpath(withText('button', 'Move watcher')));
  await click(xpath(`//button[contains(@class,'picker-card')][.//b[normalize-space(.)=${xpathString(card)}]]`));
}

check('Tovra is installed on a server over SSH and the watcher moves there', async () => {
  await openPicker('A server over SSH');
  await fill(css('#ssh-host'), 'srv.example.test');
  await fill(css('#ssh-user'), 'ubuntu');
  await fill(css('#ssh-password'), 'correct horse battery');
  await screenshot('ssh-form');
  await click(xpath(withText('button', 'Check server')));
  await click(xpath(`//label[normalize-space(.)="This is my server's key"]/input`));
  await click(xpath(withText('button', 'Sign in and inspect')));
  await see(xpath(`//button[normalize-space(.)='Install Tovra on srv.example.test']`));
  await screenshot('ssh-inspected');
  await click(xpath(`//button[normalize-space(.)='Install Tovra on srv.example.test']`));
  await confirmMove('move-confirm-to-server');
  await until('the move', `return document.body.innerText.includes('Watcher placement updated');`, [], 40_000);
  await until('the node named', RUNS_ON_IS, ['srv.example.test'], 20_000);
  assert.equal(await shell.execute(sidebarWhere), 'ssh');
  const placement = await api('GET', `/api/projects/${PROJECT}`);
  const watcher = (placement.project ?? placement).watcher;
  assert.equal(watcher.kind, 'ssh');
  // The screens now read the node's core: its address answers the page's scoped requests.
  const node = await api('GET', `/api/nodes/${watcher.node_id}/connection`);
  const served = await shell.execute(
    `return performance.getEntriesByType('resource').some((e) => e.name.startsWith(arguments[0] + '/api/watch/active?project_id=default'));`,
    [node.url],
  );
  assert.ok(served, 'the watch list comes from the node core');
  await sleep(1500);
  await screenshot('watchers-on-node');
});

check('the watcher moves back to this computer', async () => {
  await openPicker('This computer');
  await confirmMove('move-confirm-home');
  await until('the move back', RUNS_ON_IS, ['this computer'], 30_000);
  assert.equal(await shell.execute(sidebarWhere), 'this computer');
  await sleep(1000);
  await screenshot('watchers-back-home');
});

check('settings save to the core, and alerting secrets go one way', async () => {
  await go('#/settings/watching');
  const interval = labelled('Default poll interval (seconds)');
  await see(interval, 20_000);
  await fill(interval, '20');
  await click(xpath(withText('button', 'Save')));
  await until('the saved toast', `return [...document.querySelectorAll('.toast-ok')].some((t) => t.textContent === 'Saved');`);
  assert.equal((await api('GET', '/api/settings')).poll_interval, 20);
  await screenshot('settings-watching');

  const secret = 'https://hooks.slack.com/services/T0E2E/B0E2E/shellWindowSecret42';
  await go('#/settings/alerts');
  const slack = labelled('Slack webhook URL');
  await fill(slack, secret);
  await click(xpath(withText('button', 'Save')));
  const field = await until('the emptied field showing the saved form', `${LOCATE}
    return !!el && el.value === '' && el.placeholder.endsWith(' (saved)') && { type: el.type, placeholder: el.placeholder };`,
    slack);
  assert.equal(field.type, 'password');
  const kept = await shell.execute(`
    return [document.documentElement.outerHTML, ...[localStorage, sessionStorage].flatMap((s) =>
      Object.keys(s).map((k) => s.getItem(k)))].join(' ');`);
  assert.ok(!kept.includes('shellWindowSecret42'), 'the page kept or showed the secret');
  await screenshot('settings-alerting');

  await go('#/settings/inference');
  await see(xpath(withText('button', 'Test both models')), 20_000);
  await screenshot('settings-inference');

  // The shell's own updates: its state of checking (this build's release server is not reached).
  await go('#/settings/updates');
  await see(xpath(withText('dt', 'This app')));
  await see(xpath(withText('button', 'Check now')));
  await screenshot('settings-updates');

  await go('#/settings/about');
  await until('the core address', `
    return [...document.querySelectorAll('dd')].some((d) => d.textContent.startsWith('http://127.0.0.1:'));`);
  await screenshot('settings-about');
});

check('nothing was refused or thrown on the way', async () => {
  assert.deepEqual(await page.problems(), []);
});

// WebKit saves nothing from a view under automation, so the export's file is checked in a shell
// started plainly, clicked by real pointer events (xdotool) where the first run found the links.
let clickPoints;
async function exportSavesTheFile() {
  const xdotool = ['/usr/bin/xdotool', '/usr/local/bin/xdotool'].find((p) => existsSync(p));
  if (!xdotool) return 'skipped: no xdotool';
  assert.ok(clickPoints, 'the first run measured where to click');
  const profile = mkdtempSync(join(tmpdir(), 'tovra-e2e-download-'));
  const runId = `download-${process.pid}`;
  const env = {
    ...profileEnv(profile, runId),
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
  };
  delete env.TOVRA_AUTOMATION;
  const child = spawn(shellBinary, [], { cwd: repoRoot, env, detached: true, stdio: 'ignore' });
  const xdo = (...args) => spawnSync(xdotool, args, { encoding: 'utf8', timeout: 10_000 });
  const saved = join(profile, 'Downloads', 'tovra-audit.csv');
  try {
    let window;
    for (let i = 0; i < 100 && !window; i++) {
      window = xdo('search', '--onlyvisible', '--name', '^Tovra$').stdout.trim().split('\n')[0];
      if (!window) await sleep(200);
    }
    assert.ok(window, 'the shell window appeared');
    // Until the app is up the clicks land on the splash; repeat until the file is there.
    for (let i = 0; i < 40 && !existsSync(saved); i++) {
      xdo('mousemove', '--window', window, ...clickPoints.audit.map(String), 'click', '1');
      await sleep(400);
      xdo('mousemove', '--window', window, ...clickPoints.csv.map(String), 'click', '1');
      await sleep(600);
    }
    assert.ok(existsSync(saved), `no ${saved}`);
    await sleep(300);
    const csv = readFileSync(saved, 'utf8');
    assert.match(csv.split('\n')[0], /seq/);
    assert.ok(csv.trim().split('\n').length > 1, 'the export has entries');
    return 'ok';
  } finally {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {}
    await sleep(500);
    for (const pid of processesOfRun(runId)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    rmSync(profile, { recursive: true, force: true });
  }
}

// --- run -----------------------------------------------------------------------------------

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
let failed = await runChecks({ shellBinary, driverBinary, repoRoot }, checks, {
  started: (launched) => {
    shell = launched;
  },
  onFailure: () => screenshot('failed').catch(() => {}),
});
try {
  const outcome = await exportSavesTheFile();
  console.log(`ok - the audit export is saved as tovra-audit.csv in the download folder${outcome === 'ok' ? '' : ` # ${outcome}`}`);
} catch (error) {
  failed++;
  console.log(`not ok - the audit export is saved as tovra-audit.csv in the download folder\n  ${error.stack ?? error}`);
}
console.log(`screenshots in ${outDir}:\n  ${page.shots.join('\n  ')}`);
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
