#!/usr/bin/env node
// End to end: the real shell window, driven through WebKitWebDriver, answers the web UI's bridge
// calls. Started from the repository root so the shell finds the development core there.
//
//   node shell/tests/e2e/bridge.e2e.mjs --shell build/tovra [--driver /usr/bin/WebKitWebDriver]
//
// Needs a display (scripts/test.sh runs everything under Xvfb). Exits 77 (skipped) without one.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(here, '../../..');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
}
const shellBinary = resolve(repoRoot, option('shell', 'build/tovra'));
const driverBinary = option('driver', '/usr/bin/WebKitWebDriver');

if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  console.log('skipped: no display (run under Xvfb, as scripts/test.sh does)');
  process.exit(77);
}
if (!existsSync(shellBinary)) {
  console.error(`no shell binary at ${shellBinary}`);
  process.exit(1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// A fresh profile: nothing recorded, no web storage, no data folder.
const runId = randomBytes(8).toString('hex');
const profile = mkdtempSync(join(tmpdir(), 'tovra-e2e-bridge-'));
const env = {
  ...process.env,
  HOME: profile,
  XDG_CONFIG_HOME: join(profile, 'config'),
  XDG_DATA_HOME: join(profile, 'data'),
  XDG_CACHE_HOME: join(profile, 'cache'),
  TOVRA_AUTOMATION: '1',
  TOVRA_E2E_RUN: runId,
  WEBKIT_DISABLE_DMABUF_RENDERER: process.env.WEBKIT_DISABLE_DMABUF_RENDERER ?? '1',
  DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? 'disabled:',
};
delete env.DO_NOT_TRACK;

let driver;
let driverExited = false;
let base;
let sessionId;

async function wd(method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body ? { 'content-type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await response.json().catch(() => ({}));
  if (!response.ok) {
    const v = json.value ?? {};
    throw new Error(`${method} ${path}: ${response.status} ${v.error ?? ''} ${v.message ?? ''}`);
  }
  return json.value;
}

const execute = (script, args = []) => wd('POST', `/session/${sessionId}/execute/sync`, { script, args });
const executeAsync = (script, args = []) =>
  wd('POST', `/session/${sessionId}/execute/async`, { script, args });

// Calls the bridge from the page; answers {ok, keys} or {error} (the rejection, as received).
const invoke = (command, args) =>
  executeAsync(
    `const done = arguments[arguments.length - 1];
     const [command, args] = arguments;
     window.__TOVRA__.invoke(command, args ?? undefined).then(
       (ok) => done({ ok, keys: ok && typeof ok === 'object' ? Object.keys(ok) : null }),
       (error) => done({ error, type: typeof error }));`,
    [command, args ?? null],
  );

// Processes of this run still alive: the shell, the core and anything they started.
function leftovers() {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const environ = readFileSync(`/proc/${name}/environ`, 'latin1');
      let cwd = '';
      try {
        cwd = readlinkSync(`/proc/${name}/cwd`);
      } catch {}
      if (environ.includes(`TOVRA_E2E_RUN=${runId}`) || cwd.startsWith(profile)) found.push(Number(name));
    } catch {}
  }
  return found;
}

async function cleanUp() {
  if (sessionId) {
    await wd('DELETE', `/session/${sessionId}`).catch(() => {});
    sessionId = undefined;
  }
  if (driver && !driverExited) {
    try {
      process.kill(-driver.pid, 'SIGTERM');
    } catch {}
    for (let i = 0; i < 20 && !driverExited; i++) await sleep(100);
    try {
      process.kill(-driver.pid, 'SIGKILL');
    } catch {}
  }
  // The core dies with the shell (its watchdog); give it a moment, then make sure.
  let alive = leftovers();
  for (let i = 0; i < 50 && alive.length; i++) {
    await sleep(100);
    alive = leftovers();
  }
  for (const pid of alive) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  rmSync(profile, { recursive: true, force: true });
  return alive;
}

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

// --- the checks, in order ------------------------------------------------------------------

check('the page object is frozen and cannot be replaced', async () => {
  const r = await execute(`
    const before = window.__TOVRA__;
    try { window.__TOVRA__ = { invoke() {} }; } catch (e) {}
    try { delete window.__TOVRA__; } catch (e) {}
    try { window.__TOVRA__.invoke = () => 1; } catch (e) {}
    return {
      same: window.__TOVRA__ === before,
      frozen: Object.isFrozen(window.__TOVRA__),
      invokeType: typeof window.__TOVRA__.invoke,
      origin: location.protocol + '//' + location.host,
    };`);
  assert.deepEqual(r, { same: true, frozen: true, invokeType: 'function', origin: 'tovra://localhost' });
});

check('core_connection answers the running core in key order', async () => {
  const r = await invoke('core_connection');
  assert.equal(r.error, undefined, `core_connection failed: ${r.error}`);
  assert.deepEqual(r.keys, ['url', 'token', 'reviewToken']);
  assert.match(r.ok.url, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.match(r.ok.token, /^[0-9a-f]{64}$/);
  assert.match(r.ok.reviewToken, /^[0-9a-f]{64}$/);
  assert.notEqual(r.ok.token, r.ok.reviewToken);
  const health = await fetch(`${r.ok.url}/api/health`, { headers: { authorization: `Bearer ${r.ok.token}` } });
  assert.equal(health.status, 200, 'GET /api/health of the announced core');
  const again = await invoke('core_connection');
  assert.deepEqual(again.ok, r.ok, 'the connection stays the same for the run');
});

check('telemetry on a fresh profile', async () => {
  const r = await invoke('telemetry');
  assert.deepEqual(r.keys, ['available', 'enabled', 'dsn', 'release']);
  assert.deepEqual(r.ok, { available: false, enabled: null, dsn: null, release: 'tovra-desktop@3.1.0-rc3' });
});

check('set_telemetry writes the settings file exactly', async () => {
  const file = join(profile, 'config', 'com.halvik.tovra', 'telemetry.json');
  assert.equal(existsSync(file), false);
  const r = await invoke('set_telemetry', { enabled: false });
  assert.equal(r.error, undefined, `set_telemetry failed: ${r.error}`);
  assert.deepEqual(r.ok, { available: false, enabled: false, dsn: null, release: 'tovra-desktop@3.1.0-rc3' });
  assert.equal(readFileSync(file, 'utf8'), '{"crashReports":false}');
  const on = await invoke('set_telemetry', { enabled: true });
  assert.deepEqual(on.ok, { available: false, enabled: true, dsn: null, release: 'tovra-desktop@3.1.0-rc3' });
  assert.equal(readFileSync(file, 'utf8'), '{"crashReports":true}');
  const read = await invoke('telemetry');
  assert.equal(read.ok.enabled, true);
});

check('refusals reach the page as the plain sentence', async () => {
  const outside = await invoke('plugin:opener|open_url', { url: 'https://tovra.dev@evil.example/' });
  assert.equal(outside.type, 'string');
  assert.equal(outside.error, 'Tovra does not open this address: it is not one of the permitted web pages.');
  const unknown = await invoke('no_such_command');
  assert.equal(unknown.error, 'Tovra has no command "no_such_command".');
  const wrongType = await invoke('set_telemetry', { enabled: 'yes' });
  assert.equal(wrongType.error, 'Tovra cannot run "set_telemetry": the argument "enabled" must be true or false.');
  const missing = await invoke('plugin:opener|open_url', {});
  assert.equal(missing.error, 'Tovra cannot run "plugin:opener|open_url": the argument "url" is missing.');
  const updates = await invoke('update_check');
  assert.equal(updates.error, 'Updates are not available in this build.');
});

check('link clicks go to the opener only as the link behaviour says', async () => {
  // Each synthetic click is cancelled by a listener that runs after the shell's, so the view
  // never follows a link; `prevented` tells whether the shell's listener took the click.
  const results = await execute(`
    const cases = arguments[0];
    const seen = [];
    const after = (event) => { seen.push(event.defaultPrevented); event.preventDefault(); };
    window.addEventListener('click', after);
    const out = {};
    try {
      for (const c of cases) {
        const a = document.createElement('a');
        a.href = c.href;
        if (c.target) a.target = c.target;
        const inner = document.createElement('span');
        inner.textContent = 'link';
        a.appendChild(inner);
        document.body.appendChild(a);
        if (c.pageHandles) a.addEventListener('click', (e) => e.preventDefault());
        seen.length = 0;
        (c.onChild ? inner : a).dispatchEvent(new MouseEvent('click', {
          bubbles: true, cancelable: true, button: c.button ?? 0,
          ctrlKey: !!c.ctrl, shiftKey: !!c.shift, metaKey: !!c.meta, altKey: !!c.alt,
        }));
        out[c.name] = seen[0];
        a.remove();
      }
    } finally {
      window.removeEventListener('click', after);
    }
    return { out, href: location.href };`,
    [[
      { name: 'blank https', href: 'https://example.com/', target: '_blank', expect: true },
      { name: 'blank http', href: 'http://example.com/', target: '_blank', expect: true },
      { name: 'blank mailto', href: 'mailto:someone@example.com', target: '_blank', expect: true },
      { name: 'blank tel', href: 'tel:+15550100', target: '_blank', expect: true },
      { name: 'ctrl', href: 'https://tovra.dev/', ctrl: true, expect: true },
      { name: 'shift', href: 'https://tovra.dev/', shift: true, expect: true },
      { name: 'on a child element', href: 'https://tovra.dev/', target: '_blank', onChild: true, expect: true },
      { name: 'plain click', href: 'https://tovra.dev/', expect: false },
      { name: 'meta', href: 'https://tovra.dev/', target: '_blank', meta: true, expect: false },
      { name: 'alt', href: 'https://tovra.dev/', target: '_blank', alt: true, expect: false },
      { name: 'middle button', href: 'https://tovra.dev/', target: '_blank', button: 1, expect: false },
      { name: 'other scheme', href: 'ftp://example.com/', target: '_blank', expect: false },
      { name: 'javascript scheme', href: 'javascript:void(0)', target: '_blank', expect: false },
      { name: 'app page', href: '#/settings', target: '_blank', expect: false },
    ]],
  );
  const expected = {
    'blank https': true, 'blank http': true, 'blank mailto': true, 'blank tel': true, ctrl: true,
    shift: true, 'on a child element': true, 'plain click': false, meta: false, alt: false,
    'middle button': false, 'other scheme': false, 'javascript scheme': false, 'app page': false,
  };
  assert.deepEqual(results.out, expected);
  assert.match(results.href, /^tovra:\/\/localhost\//, 'the view stayed on the app');
});

// --- run -----------------------------------------------------------------------------------

let failed = 0;
try {
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn(driverBinary, [`--port=${port}`], {
    cwd: repoRoot,
    env,
    detached: true, // its own process group, so the shell it starts ends with it
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  driver.on('exit', () => {
    driverExited = true;
  });
  for (let i = 0; ; i++) {
    try {
      const status = await wd('GET', '/status');
      if (status.ready) break;
    } catch {}
    if (i > 100 || driverExited) throw new Error('WebKitWebDriver did not come up');
    await sleep(100);
  }
  const session = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: shellBinary, args: [] } },
      },
    }),
  }).then((r) => r.json());
  sessionId = session.value?.sessionId;
  if (!sessionId) throw new Error(`no session: ${JSON.stringify(session.value)}`);
  // core_connection may wait for the core to start: give scripts the full wait.
  await wd('POST', `/session/${sessionId}/timeouts`, { script: 120_000 });
  for (let i = 0; ; i++) {
    const ready = await execute('return typeof window.__TOVRA__;').catch(() => 'error');
    if (ready === 'object') break;
    if (i > 300) throw new Error(`the bridge never appeared in the page (${ready})`);
    await sleep(100);
  }

  for (const { name, fn } of checks) {
    try {
      await fn();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}\n  ${String(error.stack ?? error).split('\n').join('\n  ')}`);
    }
  }
} catch (error) {
  failed++;
  console.log(`not ok - setting up the shell under WebKitWebDriver\n  ${error.stack ?? error}`);
} finally {
  const alive = await cleanUp();
  if (alive.length) {
    failed++;
    console.log(`not ok - processes of the run were still alive after the shell closed: ${alive.join(', ')}`);
  }
}
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
