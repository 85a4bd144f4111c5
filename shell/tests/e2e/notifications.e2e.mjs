#!/usr/bin/env node
// End to end: a desktop notification asked for by the page in the real shell window reaches the
// session's notification service over D-Bus, and a click on it brings the window forward on the
// incident. Runs under a private session bus with a stand-in notification service:
//
//   dbus-run-session -- node shell/tests/e2e/notifications.e2e.mjs --shell build/tovra \
//       --server build/shell/fake_notifications
//
// Exits 77 (skipped) without a display or without a session bus.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';

import { e2eTarget, option, repoRoot, runChecks, sleep } from './webdriver.mjs';

const { shellBinary, driverBinary } = e2eTarget();
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log('skipped: no session bus (run under dbus-run-session)');
  process.exit(77);
}

// The stand-in service: one JSON line per Notify call it received.
const server = spawn(option('server', 'build/shell/fake_notifications'), [], {
  cwd: repoRoot,
  stdio: ['pipe', 'pipe', 'inherit'],
});
const received = [];
let ready;
const isReady = new Promise((resolve) => (ready = resolve));
createInterface({ input: server.stdout }).on('line', (line) => {
  const message = JSON.parse(line);
  if (message.ready) ready();
  else received.push(message);
});
await Promise.race([isReady, sleep(10_000).then(() => assert.fail('the notification service did not start'))]);

async function waitFor(what, probe, ms = 20_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** The body as the shell hands it to the service, where it is markup. */
const escapeMarkup = (text) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]);

let execute;
let invoke;
const checks = [];
const check = (name, fn) => checks.push({ name, fn });

let incident;
let project;

check('the page reaches the main frame on a devcore project with an incident', async () => {
  const connection = (await invoke('core_connection')).ok;
  const auth = { headers: { authorization: `Bearer ${connection.token}` } };
  const { projects } = await (await fetch(`${connection.url}/api/projects`, auth)).json();
  project = projects[0];
  const { incidents } = await (
    await fetch(`${connection.url}/api/incidents?project_id=${encodeURIComponent(project.id)}`, auth)
  ).json();
  incident = incidents[0];
  assert.ok(incident, 'the development core has an incident to open');
  await execute(`window.location.hash = '#/audit'; return null;`);
  await waitFor('the sidebar', () => execute(`return !!document.querySelector('.sidebar');`));
});

check('show_notification hands the texts to the notification service', async () => {
  const r = await invoke('show_notification', {
    id: `${project.id}/${incident.id}/approval/awaiting_approval`,
    title: `${project.name}: a plan waits for your approval`,
    body: incident.title,
    target: `${project.id}/${incident.id}`,
  });
  assert.equal(r.error, undefined, `show_notification failed: ${r.error}`);
  assert.equal(r.ok, null);
  const shown = await waitFor('the Notify call', () => received.at(-1));
  assert.equal(shown.summary, `${project.name}: a plan waits for your approval`);
  assert.equal(shown.body, escapeMarkup(incident.title));
  // The default action is what a click on the notification runs.
  assert.ok(shown.actions.includes('default'), JSON.stringify(shown.actions));
});

check('markup in the body arrives escaped, and direction controls never arrive', async () => {
  const before = received.length;
  const r = await invoke('show_notification', {
    id: 'markup',
    title: `${project.name} \u202Eelbuod\u2066 <b>`,
    body: '<a href="https://evil.example/">Open</a> & <img src=x>',
    target: `${project.id}/${incident.id}`,
  });
  assert.equal(r.error, undefined, `show_notification failed: ${r.error}`);
  const shown = await waitFor('the Notify call', () => received[before]);
  // The body is markup to the service: it must show the tags as text, not as a link.
  assert.equal(shown.body, '&lt;a href=&quot;https://evil.example/&quot;&gt;Open&lt;/a&gt; &amp; &lt;img src=x&gt;');
  // The summary is plain text: markup stays as typed, the override and the isolate are gone.
  assert.equal(shown.summary, `${project.name} elbuod <b>`);
});

check('a refused notification never reaches the service', async () => {
  const before = received.length;
  const r = await invoke('show_notification', { id: 'x', title: ' ', body: '', target: '' });
  assert.equal(r.error, 'Tovra cannot show this notification: its title is empty.');
  await sleep(500);
  assert.equal(received.length, before);
});

check('a click opens the incident in the window', async () => {
  server.stdin.write(`click ${received.at(-1).id}\n`);
  const hash = await waitFor('the incident route', async () => {
    const h = await execute('return window.location.hash;');
    return h.startsWith('#/incidents/') ? h : undefined;
  });
  assert.equal(hash, `#/incidents/${encodeURIComponent(incident.id)}`);
  const selected = await execute(`return localStorage.getItem('tovra.activeProject');`);
  assert.equal(selected, project.id);
});

const failed = await runChecks({ shellBinary, driverBinary, repoRoot }, checks, {
  started: (shell) => {
    ({ execute, invoke } = shell);
  },
});
server.stdin.end();
server.kill();
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
