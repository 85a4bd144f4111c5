#!/usr/bin/env node
// End to end: the real shell window, driven through WebKitWebDriver, answers the web UI's bridge
// calls. Started from the repository root so the shell finds the development core there.
//
//   node shell/tests/e2e/bridge.e2e.mjs --shell build/tovra [--driver /usr/bin/WebKitWebDriver]
//
// Needs a display (scripts/test.sh runs everything under Xvfb). Exits 77 (skipped) without one.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';

import { e2eTarget, repoRoot, runChecks, sleep } from './webdriver.mjs';

const { shellBinary, driverBinary } = e2eTarget();

let profile;
let execute;
let executeAsync;
let invoke;
let navigate;
let currentUrl;
let session;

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
  assert.equal(updates.error, 'Could not check for updates: this build carries no release-signing key');
});

check('link clicks go to the opener only as the link behaviour says', async () => {
  const cases = [
    { name: 'blank https', href: 'https://example.com/', target: '_blank', expect: true },
    { name: 'blank http', href: 'http://example.com/', target: '_blank', expect: true },
    { name: 'blank in capitals', href: 'https://example.com/', target: '_BLANK', expect: true },
    { name: 'named target', href: 'https://example.com/', target: 'help', expect: false },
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
  ];
  // Each synthetic click is cancelled by a listener that runs after the shell's, so the view
  // never follows a link; each result tells whether the shell's listener took the click.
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
    [cases],
  );
  const expected = Object.fromEntries(cases.map((c) => [c.name, c.expect]));
  assert.deepEqual(results.out, expected);
  assert.match(results.href, /^tovra:\/\/localhost\//, 'the view stayed on the app');
});

// Child frames of the app's page share its origin, yet only the top frame may reach the shell: the
// handler lives in a script world of the top frame alone, so neither kind of child sees it, nor
// can a child claim the page's private channel to it.
check('about:blank and srcdoc child frames cannot call the shell', async () => {
  const file = join(profile, 'config', 'com.halvik.tovra', 'telemetry.json');
  const before = readFileSync(file, 'utf8');
  const frames = await execute(`
    for (const old of document.querySelectorAll('iframe[data-test]')) old.remove();
    const blank = document.createElement('iframe');
    blank.dataset.test = 'blank';
    document.body.appendChild(blank);
    const srcdoc = document.createElement('iframe');
    srcdoc.dataset.test = 'srcdoc';
    srcdoc.srcdoc = '<p>child</p><script>window.ranOwnScript = true;</script>';
    document.body.appendChild(srcdoc);
    return [blank, srcdoc];`);
  await sleep(500); // the srcdoc document loads
  const attempt = `
    const done = arguments[arguments.length - 1];
    const out = {
      bridge: typeof window.__TOVRA__,
      handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovra),
      ownScript: window.ranOwnScript === true,
      url: location.href,
    };
    const tries = [];
    if (out.handler) {
      tries.push(window.webkit.messageHandlers.tovra.postMessage(
        JSON.stringify({ cmd: 'set_telemetry', args: { enabled: false } })).then(
        (reply) => 'handler answered ' + reply, (error) => 'handler refused ' + error));
    }
    // A forged offer of the page's channel, made from the child.
    const channel = new MessageChannel();
    tries.push(new Promise((resolve) => {
      channel.port1.onmessage = (event) => resolve('channel answered ' + JSON.stringify(event.data));
      setTimeout(() => resolve('channel silent'), 1500);
    }));
    parent.postMessage('__TOVRA_HELLO__', '*', [channel.port2]);
    channel.port1.postMessage({ id: 1, text: JSON.stringify({ cmd: 'set_telemetry', args: { enabled: false } }) });
    Promise.all(tries).then((results) => done({ ...out, results }));`;
  const seen = {};
  for (const [name, frame] of [['about:blank', frames[0]], ['srcdoc', frames[1]]]) {
    await session('POST', '/frame', { id: frame });
    try {
      seen[name] = await executeAsync(attempt);
    } finally {
      await session('POST', '/frame/parent', {});
    }
  }
  for (const [name, frame] of Object.entries(seen)) {
    // A srcdoc document is not the app's, so the view does not load it: the frame keeps its
    // initial about:blank document, which is the case to guard all the same.
    assert.match(frame.url, /^about:(blank|srcdoc)$/, name);
    assert.deepEqual(
      { bridge: frame.bridge, handler: frame.handler, ownScript: frame.ownScript, results: frame.results },
      { bridge: 'undefined', handler: false, ownScript: false, results: ['channel silent'] },
      name,
    );
  }
  assert.equal(readFileSync(file, 'utf8'), before, 'no child call reached the shell');
  // The page itself still can.
  const own = await invoke('telemetry');
  assert.equal(own.error, undefined);
  await execute(`for (const f of document.querySelectorAll('iframe[data-test]')) f.remove();`);
});

// Last, since it leaves the app's page: a page that is not the app's gets no bridge, and a message
// it posts to the handler itself is refused by the shell.
check('a page that is not the app cannot call the shell', async () => {
  await navigate('about:blank');
  assert.equal(await currentUrl(), 'about:blank');
  const r = await executeAsync(
    `const done = arguments[arguments.length - 1];
     const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovra;
     if (!handler) { done({ bridge: typeof window.__TOVRA__, handler: false }); return; }
     handler.postMessage(JSON.stringify({ cmd: 'set_telemetry', args: { enabled: false } })).then(
       (reply) => done({ bridge: typeof window.__TOVRA__, handler: true, reply }),
       (error) => done({ bridge: typeof window.__TOVRA__, handler: true, error: String(error) }));`,
  );
  assert.equal(r.bridge, 'undefined');
  if (r.handler) {
    assert.deepEqual(r, {
      bridge: 'undefined',
      handler: true,
      reply: JSON.stringify({ error: "Only Tovra's own pages may call the shell." }),
    });
  }
  const file = join(profile, 'config', 'com.halvik.tovra', 'telemetry.json');
  assert.equal(readFileSync(file, 'utf8'), '{"crashReports":true}', 'the refused call changed nothing');
});

// --- run -----------------------------------------------------------------------------------

const failed = await runChecks({ shellBinary, driverBinary, repoRoot }, checks, {
  started: (shell) => {
    ({ profile, execute, executeAsync, invoke, navigate, currentUrl, session } = shell);
  },
});
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
