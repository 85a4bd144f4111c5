#!/usr/bin/env node
// End to end: a first run in the real shell window (WebKitGTK), from the machine check to a
// watched, mapped project, over a development core that starts with no project. Every step
// leaves a screenshot in the output folder, for a person to look at.
//
//   node shell/tests/e2e/onboarding.e2e.mjs --shell build/tovra [--driver /usr/bin/WebKitWebDriver]
//                                           [--out build/e2e-onboarding]
//
// Needs a display (scripts/test.sh runs everything under Xvfb). Exits 77 (skipped) without one.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';

import { e2eTarget, option, repoRoot, runChecks, sleep } from './webdriver.mjs';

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

// --- driving the page (WebKitGTK's WebDriver has no pointer or key input: events from scripts)

async function until(what, script, args = [], ms = 15_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await shell.execute(script, args).catch((e) => ({ error: String(e) }));
    if (last && !last.error) return last;
    await sleep(200);
  }
  throw new Error(`timed out waiting for ${what} (last answer ${JSON.stringify(last)})`);
}

const withText = (tag, text) => `//${tag}[normalize-space(.)=${xpathString(text)}]`;
function xpathString(s) {
  if (!s.includes("'")) return `'${s}'`;
  return `concat('${s.split("'").join(`', "'", '`)}')`;
}

const LOCATE = `
  const [how, what] = arguments;
  const el = how === 'css'
    ? document.querySelector(what)
    : document.evaluate(what, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;`;

async function act(what, how, locator, body, args = [], ms = 15_000) {
  return until(what, `${LOCATE}
    if (!el) return false;
    el.scrollIntoView({ block: 'center' });
    ${body}
    return true;`, [how, locator, ...args], ms);
}

const css = (selector) => ['css', selector];
const xpath = (path) => ['xpath', path];
const button = (text) => xpath(`//button[normalize-space(.)=${xpathString(text)}]`);

async function see([how, locator], ms) {
  await act(locator, how, locator, '', [], ms);
}

/** Clicks the element once it is there and enabled. */
async function click([how, locator], ms) {
  await act(`${locator} to click`, how, locator, 'if (el.disabled) return false; el.click();', [], ms);
}

/** A box labelled `label`: its value set as typing would, then left (which commits chips). */
async function fill(label, value) {
  const box = xpath(`//label[normalize-space(.)=${xpathString(label)}]`);
  await act(`${label} to fill`, ...box, `
    const input = document.getElementById(el.htmlFor);
    if (!input) return false;
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    input.focus();
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, arguments[2]);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.blur();`, [value]);
}

// WebKitGTK's WebDriver snapshot waits for the next frame, and under Xvfb a page at rest draws
// none (the wizard is still between steps), so a dot the size of a pixel keeps frames coming.
const KEEP_DRAWING = `
  if (!window.__ticker) {
    const dot = document.createElement('div');
    dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
    document.body.appendChild(dot);
    let k = 0;
    window.__ticker = setInterval(() => { dot.style.background = k++ % 2 ? '#08080a' : '#09090b'; }, 100);
  }`;

const shots = [];
async function screenshot(name) {
  await shell.execute(KEEP_DRAWING);
  await sleep(250);
  const png = await shell.session('GET', '/screenshot');
  const file = join(outDir, `${String(shots.length + 1).padStart(2, '0')}-${name}.png`);
  writeFileSync(file, Buffer.from(png, 'base64'));
  shots.push(file);
}

const WATCH_PROBLEMS = `
  if (!window.__problems) {
    window.__problems = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__problems.push('policy refused ' + e.violatedDirective + ' ' + e.blockedURI));
    window.addEventListener('error', (e) =>
      window.__problems.push('error ' + (e.message || (e.target && e.target.src) || e.type)), true);
    window.addEventListener('unhandledrejection', (e) =>
      window.__problems.push('unhandled ' + String(e.reason && (e.reason.stack || e.reason))));
  }`;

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
  await shell.execute(WATCH_PROBLEMS);
  const r = await shell.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__TOVRA__.invoke('core_connection').then((c) => done(c), (e) => done({ error: String(e) }));`,
  );
  assert.equal(r.error, undefined, `core_connection: ${r.error}`);
  core = { url: r.url, token: r.token };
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
  await fill('Project name', NAME);
  await fill('Their live domains or URLs', 'shop.acme.test, api.acme.test');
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
  await fill('Personal access token *', GITHUB_TOKEN);
  await click(button('Connect & test'));
  await until('verified', `return document.body.innerText.includes('Verified as');`, [], 20_000);
  await fill('Repositories for this project', 'ACME/Storefront');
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
  const problems = await shell.execute('return window.__problems || [];');
  assert.deepEqual(problems, []);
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
console.log(`screenshots in ${outDir}:\n  ${shots.join('\n  ')}`);
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
