#!/usr/bin/env node
// End to end: an incident's report saved as a PDF from the real shell window. An incident is
// taken through diagnosis, a frozen plan, its approval and recovery on the development core the
// shell starts; the report page's "Save as PDF" prints it through the shell into the download
// folder. The file must be a PDF whose text carries the plan hash and the chain verdict. Its first
// page is rendered to a PNG beside the screenshots, for a person to look at.
//
//   node shell/tests/e2e/report_pdf.e2e.mjs --shell build/tovra [--driver /usr/bin/WebKitWebDriver]
//                                           [--out build/e2e-report]
//
// Needs a display and poppler's pdftotext and pdftoppm. Exits 77 (skipped) without a display.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';

import {
  css,
  e2eTarget,
  option,
  pageDriver,
  repoRoot,
  runChecks,
  xpath,
} from './webdriver.mjs';

const { shellBinary, driverBinary } = e2eTarget();
const outDir = resolve(repoRoot, option('out', join(dirname(shellBinary), 'e2e-report')));

process.env.DEVCORE_SPEED = '20';
process.env.DEVCORE_TEST_HOOKS = '1';

const PROJECT = 'acme-storefront';

let shell;
let core; // { url, token, reviewToken }

const page = pageDriver(() => shell, { outDir });
const { until, see, click, go, screenshot } = page;

async function api(method, path, body, review = false) {
  const sep = path.includes('?') ? '&' : '?';
  const headers = { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' };
  if (review) {
    headers['X-Tovra-Review-Request'] = '1';
    headers['X-Tovra-Review-Token'] = core.reviewToken;
  }
  const r = await fetch(`${core.url}${path}${sep}project_id=${PROJECT}`, {
    method,
    headers,
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.ok(r.ok, `${method} ${path}: HTTP ${r.status}`);
  return r.json();
}

async function statusIs(id, wanted, ms) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await api('GET', `/api/incidents/${id}`)).incident.status;
    if (last === wanted) return;
    await new Promise((r) => setTimeout(r, 300));
  }
  throw new Error(`incident ${id} stayed ${last}, not ${wanted}`);
}

function run(command, args) {
  const r = spawnSync(command, args, { encoding: 'utf8' });
  if (r.error) throw new Error(`${command}: ${r.error.message} (poppler-utils installs it)`);
  assert.equal(r.status, 0, `${command} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

/** Clicks "Save as PDF" and answers the path the toast names. */
async function saveFromPage() {
  const before = await shell.execute(`return document.querySelectorAll('.toast').length;`);
  await click(xpath(`//button[contains(normalize-space(.), 'Save as PDF')]`));
  const text = await until(
    'the toast naming the file',
    `const toasts = [...document.querySelectorAll('.toast')].map((t) => t.textContent);
     return toasts.length > arguments[0] && toasts[toasts.length - 1];`,
    [before],
    60_000,
  );
  const m = /Report saved as (\/.+\.pdf)/.exec(text);
  assert.ok(m, `the toast does not name a saved file: ${text}`);
  return m[1];
}

const checks = [];
const check = (name, fn) => checks.push({ name, fn });

let incident; // { id, hash }
let saved;

check('an incident is taken from its signals to recovery by an approved plan', async () => {
  await until('the main frame', `return document.body.innerText.includes('Acme storefront');`, [], 60_000);
  await page.watchProblems();
  const connection = await shell.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__TOVRA__.invoke('core_connection').then(done, (e) => done({ error: String(e) }));`,
  );
  assert.equal(connection.error, undefined);
  core = connection;
  const { incident: opened } = await api('POST', '/api/devcore-test/fault', {
    kind: 'crashloop',
    fix: 'scale',
    outcome: 'recover',
  });
  await api('POST', `/api/incidents/${opened.id}/diagnose`);
  await statusIs(opened.id, 'awaiting_approval', 30_000);
  const { review } = await api('POST', `/api/incidents/${opened.id}/plan`, { environment: 'production' }, true);
  await api('POST', `/api/incidents/${opened.id}/plan/decision`, { plan_hash: review.plan_hash, approved: true }, true);
  await statusIs(opened.id, 'recovered', 45_000);
  incident = { id: opened.id, hash: review.plan_hash };
});

check('the report opens from the incident and shows the plan hash and the verdict', async () => {
  await go(`#/incidents/${incident.id}`);
  await click(xpath(`//a[normalize-space(.)='Report']`), 20_000);
  await until('the report route', 'return location.hash === arguments[0];', [`#/incidents/${incident.id}/report`]);
  await see(css('.rep-hash'), 20_000);
  assert.equal(await shell.execute(`return document.querySelector('.rep-hash').textContent;`), incident.hash);
  await see(xpath(`//*[contains(@class,'rep-verdict')][contains(., 'Hash chain intact')]`));
  await screenshot('report-page');
});

check('"Save as PDF" saves a PDF carrying the plan hash and the chain verdict', async () => {
  saved = await saveFromPage();
  assert.equal(basename(saved), `tovra-incident-${incident.id}.pdf`);
  assert.equal(dirname(saved), join(shell.profile, 'Downloads'));
  assert.ok(existsSync(saved), `no ${saved}`);
  const bytes = readFileSync(saved);
  assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
  const text = run('pdftotext', ['-layout', saved, '-']);
  // A long token may be wrapped inside the page: compare without white space.
  const flat = text.replace(/\s+/g, '');
  assert.ok(flat.includes(incident.hash), `the plan hash is not in the PDF's text:\n${text}`);
  assert.ok(flat.includes('Hashchainintact'), `the chain verdict is not in the PDF's text:\n${text}`);
  // The print style: the sidebar and the frame's bar are not printed.
  assert.ok(!text.includes('Copy as Markdown'), 'the frame bar was printed');
  assert.ok(!/Watchers\s*\n/.test(text.split('\f')[0]), 'the sidebar was printed');
  // One section per page: every section after the first opens a page of its own.
  const pageHeads = text.split('\f').map((p) => p.trim().split('\n')[0].trim());
  for (const section of ['Timeline', 'Diagnosis', 'Plan', 'Execution and verification', 'Audit entries']) {
    assert.ok(pageHeads.includes(section), `no page begins with ${section}: ${JSON.stringify(pageHeads)}`);
  }
  run('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', saved, join(outDir, 'report-page1')]);
  // The shell's profile goes at the end of the run; the file stays beside the screenshots.
  copyFileSync(saved, join(outDir, 'report.pdf'));
  console.log(`# first page: ${join(outDir, 'report-page1.png')}`);
});

check('a second save keeps the first file and takes the next free name', async () => {
  const again = await saveFromPage();
  assert.equal(basename(again), `tovra-incident-${incident.id} (1).pdf`);
  assert.ok(existsSync(saved) && existsSync(again));
});

check('the command refuses an id that cannot name a file, and the page saw no error', async () => {
  const r = await shell.invoke('save_incident_report_pdf', { id: '../escape' });
  assert.equal(r.error, "This incident's id cannot name a file, so its report was not saved.");
  assert.deepEqual(await page.problems(), []);
});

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
