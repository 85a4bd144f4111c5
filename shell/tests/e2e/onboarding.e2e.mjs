#!/usr/bin/env node
// End to end: a first run in the real shell window (WebKitGTK), from the machine check to a
// watched, mapped project, over a development core that starts with no project. Every step
// leaves a screenshot in the output folder, for a person to look at.
//
//   node shell/tests/e2e/onboarding.e2e.mjs --shell build/tovra [--driver /usr/bin/WebKitWebDriver]
//                                           [--out build/e2e-onboarding]
//
// Needs a display (scripts/test.sh runs everything under Xvfb). Exits 77 (skipped) without one.
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';

import {
  css,
  e2eTarget,
  labelled,
  option,
  pageDriver,
  repoRoot,
  runChecks,
  sleep,
  withText,
  xpath,
} from './webdriver.mjs';

const { shellBinary, driverBinary } = e2eTarget();
const outDir = resolve(repoRoot, option('out', join(dirname(shellBinary), 'e2e-onboarding')));

// The development core the shell starts: no project yet, fast, no random faults.
process.env.DEVCORE_SCENARIO = 'first-run';
process.env.DEVCORE_SPEED = '20';
process.env.DEVCORE_FAULTS = 'off';

const NAME = 'Acme storefront EU';
const ID = 'acme-storefront-eu';
const GITHUB_TOKEN = `ghp_${'sh11'.repeat(9)}`;

let shell;
let core; // { url, token }

const page = pageDriver(() => shell, { outDir });
const { until, see, click, fill, screenshot } = page;
const button = (text) => xpath(withText('button', text));

async function api(path) {
  const r = await fetch(`${core.url}${path}`, { headers: { Authorization: `Bearer ${core.token}` } });
  assert.ok(r.ok, `GET ${path}: HTTP ${r.status}`);
  return r.json();
}

const onStep = (n) => see(xpath(withText('small', `Step ${n} of 6`)), 20_000);

// --- the checks, in order ------------------------------------------------------------------

const checks = [];
const check = (name, fn) => checks.push({ name, fn });

check('a first run opens on the machine check', async () => {
  await see(xpath(withText('h1', 'Checking this machine')), 60_000);
  await page.watchProblems();
  core = await page.coreConnection();
  assert.deepEqual((await api('/api/projects')).projects, []);
  await until('every check', `
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Set up a project');
    return !!b && !b.disabled && document.body.innerText.includes('connector types available');`, [], 30_000);
  assert.equal(await shell.execute(`return document.querySelectorAll('.sidebar').length;`), 0);
  await sleep(700); // the mark's entrance
  await screenshot('machine-check');
  await click(button('Set up a project'));
});

check('the project step derives the id and creates the project', async () => {
  await onStep(1);
  await see(xpath(withText('h2', 'Set up your first project')));
  await fill(labelled('Project name'), NAME);
  await fill(labelled('Their live domains or URLs'), 'shop.acme.test, api.acme.test');
  await until('the preview', `
    const p = document.querySelector('aside[aria-label="Preview"]');
    return !!p && p.innerText.includes(arguments[0]) && p.innerText.includes('AS');`, [ID]);
  await sleep(500);
  await screenshot('project');
  await click(button('Create project'));
  await onStep(2);
  assert.deepEqual((await api('/api/projects')).projects.map((p) => p.id), [ID]);
});

check('the code step connects GitHub and checks the repositories', async () => {
  await see(xpath(withText('h2', 'Add a project')));
  await fill(labelled('Personal access token *'), GITHUB_TOKEN);
  await click(button('Connect & test'));
  await until('verified', `return document.body.innerText.includes('Verified as');`, [], 20_000);
  await fill(labelled('Repositories for this project'), 'ACME/Storefront');
  await see(css('button[aria-label="Remove acme/storefront"]'), 20_000);
  await see(css('input[aria-label="Search repositories"]'), 20_000);
  await sleep(500);
  await screenshot('code');
  await click(button('Continue with 1'));
});

check('the infrastructure step goes on with nothing connected', async () => {
  await onStep(3);
  await see(xpath(withText('h2', 'Infrastructure')));
  await sleep(500);
  await screenshot('infrastructure');
  await click(button('Continue'));
});

check('the watcher step places the watcher on this computer', async () => {
  await onStep(4);
  await click(xpath(`//button[contains(normalize-space(.), 'This computer')]`));
  await see(xpath(withText('b', 'The watcher will run on this computer')));
  await sleep(400);
  await screenshot('watcher');
  await click(button('Start watching'));
});

check('the map step starts watching, maps the system and starts reading the code', async () => {
  await onStep(5);
  await until('the map', `
    const h = document.querySelector('#wz-step-title');
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Continue');
    return !!h && h.textContent.startsWith('Found ') && !!b && !b.disabled &&
      document.body.innerText.includes('Reading 1 repository in the background');`, [], 30_000);
  await sleep(2500); // the components appear one by one
  await screenshot('map');
  const project = (await api('/api/projects')).projects[0];
  assert.deepEqual(project.watcher, { kind: 'local', node_id: null });
  const { watches } = await api(`/api/watch/active?project_id=${ID}`);
  assert.ok(watches.length > 0, 'the project is watched');
  const topology = await api(`/api/topology?project_id=${ID}`);
  assert.ok(topology.snapshot?.nodes?.length > 0, 'the project is mapped');
  await click(button('Continue'));
});

check('the scope interview saves and the dashboard opens', async () => {
  await onStep(6);
  await see(xpath(`//small[starts-with(normalize-space(.), 'Question 1 of')]`), 40_000);
  await click(css('button[role="radio"]'));
  await sleep(300);
  await screenshot('scope');
  for (let i = 0; i < 10; i++) {
    const next = await shell.execute(
      `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Next');`,
    );
    if (!next) break;
    await click(button('Next'));
  }
  await click(button('Save scope'));
  await until('the dashboard', `
    return !!document.querySelector('.sidebar') && location.hash === '#/overview' &&
      document.body.innerText.includes(arguments[0]);`, [NAME], 30_000);
  const { scope } = await api(`/api/projects/${ID}/scope`);
  assert.ok(scope, 'the scope is saved');
  await until('the live stream', `return document.body.innerText.includes('Monitoring');`, [], 20_000);
  await screenshot('dashboard');
  assert.deepEqual(await page.problems(), []);
});

// --- run -----------------------------------------------------------------------------------

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const failed = await runChecks({ shellBinary, driverBinary, repoRoot }, checks, {
  started: (launched) => {
    shell = launched;
  },
  onFailure: () => screenshot('failed').catch(() => {}),
});
console.log(`screenshots in ${outDir}:\n  ${page.shots.join('\n  ')}`);
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
