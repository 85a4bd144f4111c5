#!/usr/bin/env node
// End to end: updates in the real shell window, driven through WebKitWebDriver. The shell is
// tovra-update-test (the shipped shell's code with the test's updater settings), talking to a
// local HTTPS release server with the test's own certificate authority and minisign key.
//
//   node shell/tests/e2e/update.e2e.mjs --shell build/tovra-update-test
//        [--driver /usr/bin/WebKitWebDriver] [--installer build/packages/tovra-…-linux-x86_64.run]
//
// With --installer, only the installation runs: the packaged user installer is published as the
// update, installed by the shell, and the installed application must come back on its own.
// Needs a display (scripts/test.sh runs everything under Xvfb). Exits 77 (skipped) without one.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

import { e2eTarget, launchShell, option, processesOfRun, repoRoot, sleep } from './webdriver.mjs';

const { shellBinary, driverBinary } = e2eTarget();
const installer = option('installer', '') && resolve(repoRoot, option('installer'));
const helpers = join(repoRoot, 'shell/tests/helpers');
const manifestPath = '/tovra/stable/latest.json';

const work = mkdtempSync(join(tmpdir(), 'tovra-e2e-update-'));
execFileSync('bash', [join(helpers, 'make_update_fixtures.sh'), work], { stdio: 'inherit' });

// --- the release server ------------------------------------------------------------------------
const routesFile = join(work, 'routes.json');
const routes = {};
const writeRoutes = () => writeFileSync(routesFile, JSON.stringify(routes));
writeRoutes();
const server = spawn(
  process.execPath,
  [
    join(helpers, 'update_server.mjs'),
    '--cert',
    join(work, 'server.pem'),
    '--key',
    join(work, 'server.key'),
    '--routes',
    routesFile,
  ],
  { stdio: ['pipe', 'pipe', 'inherit'] },
);
const port = await new Promise((resolvePort, reject) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    if (text.includes('\n')) resolvePort(Number(text.trim()));
  });
  server.on('exit', () => reject(new Error('the release server ended')));
});
const serverUrl = (path) => `https://127.0.0.1:${port}${path}`;

// The test shell reads these; the shipped shell has no code that does.
process.env.TOVRA_DANGEROUS_TEST_MANIFEST_URL = serverUrl(manifestPath);
process.env.TOVRA_DANGEROUS_TEST_PUBLIC_KEY = readFileSync(join(work, 'release.pub')).toString('base64');
process.env.TOVRA_DANGEROUS_TEST_CA_FILE = join(work, 'ca.pem');

// A file to publish as the installer of `version`: its name is what the signature's trusted
// comment names, and the shell offers a release only when that is the offered version's installer.
let signed = 0;
function installerFile(version = '3.1.0') {
  const dir = join(work, `signed-${++signed}`);
  mkdirSync(dir, { recursive: true });
  return join(dir, `tovra-${version}-linux-x86_64.run`);
}

function sign(file, key = 'release') {
  execFileSync('minisign', ['-S', '-s', join(work, `${key}.key`), '-m', file, '-x', `${file}.minisig`], {
    stdio: 'ignore',
  });
  return readFileSync(`${file}.minisig`, 'utf8');
}

// Publishes `version` whose Linux installer is `served` (a file) with `signature`.
function publish(version, served, signature, route = {}) {
  routes['/tovra.run'] = { file: served, ...route };
  routes[manifestPath] = {
    contentType: 'application/json',
    body: JSON.stringify({
      version,
      notes: 'Signed by the test key.',
      pub_date: '2026-03-02T09:05:00Z',
      platforms: { 'linux-x86_64-run': { url: serverUrl('/tovra.run'), signature } },
    }),
  };
  writeRoutes();
}

// --- processes ---------------------------------------------------------------------------------
const exeOf = (pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
};
const shellPids = (runId, profile, exe) => processesOfRun(runId, profile).filter((pid) => exeOf(pid) === exe);

// The cores of a run: the port and token of each process started with the core's contract.
function coresOf(runId, profile) {
  const cores = [];
  for (const pid of processesOfRun(runId, profile)) {
    try {
      const env = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      const args = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
      const token = env.find((e) => e.startsWith('TOVRA_API_TOKEN='))?.slice('TOVRA_API_TOKEN='.length);
      const at = args.indexOf('--port');
      if (token && at >= 0) cores.push({ pid, port: Number(args[at + 1]), token });
    } catch {}
  }
  return cores;
}

// The shown windows of a process, by their X window ids.
function windowsOf(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when it finds none
  }
}

async function answers(url, token) {
  try {
    const r = await fetch(`${url}/api/health`, {
      headers: { authorization: `Bearer ${token}` },
      signal: AbortSignal.timeout(3000),
    });
    return r.status === 200;
  } catch {
    return false;
  }
}

async function until(what, fn, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

// Ends the shells a run left running on purpose (restarted or installed) through their exit
// path, which stops their cores, then closes the session.
async function endRun(shell) {
  const shells = () =>
    processesOfRun(shell.runId, shell.profile).filter((pid) => /\/tovra(-update-test)?$/.test(exeOf(pid)));
  for (const pid of shells()) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
  await until(
    'the shells to exit',
    () => shells().length === 0 && coresOf(shell.runId, shell.profile).length === 0,
    20,
  ).catch(() => {});
  return shell.close();
}

// Starts update_install in the page without waiting: on success the shell exits first.
const startInstall = (shell) =>
  shell.execute(`window.__installOutcome = null;
    window.__TOVRA__.invoke('update_install').then(
      (ok) => { window.__installOutcome = { ok }; },
      (error) => { window.__installOutcome = { error }; });
    return true;`);

// --- the checks --------------------------------------------------------------------------------
const realShell = realpathSync(shellBinary);
let failed = 0;
async function scenario(name, fn) {
  let shell;
  try {
    shell = await launchShell({ shellBinary, driverBinary, repoRoot });
    await fn(shell);
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(
      `not ok - ${name}\n  ${String(error.stack ?? error)
        .split('\n')
        .join('\n  ')}`,
    );
  }
  if (shell) {
    const alive = await endRun(shell);
    if (alive.length) {
      failed++;
      console.log(`not ok - ${name}: processes outlived the run: ${alive.join(', ')}`);
    }
  }
}

// --- the page ----------------------------------------------------------------------------------
// WebKitGTK's WebDriver cannot simulate input, so the page's own elements are read and clicked
// from scripts.

/** Polls a page script until it answers something truthy. */
async function inPage(shell, what, script, args = [], seconds = 30) {
  let last;
  return until(
    what,
    async () => {
      last = await shell.execute(script, args).catch((e) => ({ error: String(e) }));
      return last && !last.error ? last : null;
    },
    seconds,
  ).catch((e) => {
    throw new Error(`${e.message} (last answer ${JSON.stringify(last)})`);
  });
}

// The update banner's card and what it says and offers, or false while it is not shown.
const BANNER = `
  const title = [...document.querySelectorAll('h2')].find((h) => / is available$/.test(h.textContent));
  const card = title && title.closest('section');
  return !!card && {
    title: title.textContent,
    text: card.innerText,
    buttons: [...card.querySelectorAll('button')].map((b) => b.textContent.trim()),
    alert: card.querySelector('[role=alert]')?.textContent ?? null,
  };`;

const clickButton = (shell, scope, label) =>
  inPage(shell, `the button ${label}`, `
    const [scope, label] = arguments;
    const b = [...document.querySelectorAll(scope + ' button')].find((x) => x.textContent.trim() === label);
    if (!b || b.disabled) return false;
    b.click();
    return true;`, [scope, label]);

const outDir = resolve(repoRoot, option('out', join(dirname(shellBinary), 'e2e-screens')));
async function screenshot(shell, name) {
  mkdirSync(outDir, { recursive: true });
  const png = await shell.session('GET', '/screenshot');
  writeFileSync(join(outDir, `update-${name}.png`), Buffer.from(png, 'base64'));
}

if (!installer) {
  await scenario(
    'a check offers the newer version; a tampered installer is refused and the core keeps answering',
    async (shell) => {
      const original = installerFile();
      writeFileSync(original, `#!/bin/sh\necho "installer of the test"\n# ${'x'.repeat(200_000)}\n`);
      const signature = sign(original);
      const tampered = join(work, 'tampered.run');
      const bytes = readFileSync(original);
      bytes[40] ^= 0x20;
      writeFileSync(tampered, bytes);
      publish('3.1.0', tampered, signature);

      const check = await shell.invoke('update_check');
      assert.equal(check.error, undefined, `update_check failed: ${check.error}`);
      assert.deepEqual(check.keys, ['current', 'version', 'notes', 'date', 'installKind', 'lastFailure']);
      assert.deepEqual(check.ok, {
        current: '3.1.0-rc3',
        version: '3.1.0',
        notes: 'Signed by the test key.',
        date: '2026-03-02 9:05:00.0 +00:00:00',
        installKind: 'build',
        lastFailure: null,
      });

      const install = await shell.invoke('update_install');
      assert.equal(
        install.error,
        'The update was not installed: the signature does not match the downloaded installer',
      );
      const progress = await shell.invoke('update_progress');
      assert.deepEqual(progress.ok, { downloaded: bytes.length, total: bytes.length });

      const core = await shell.invoke('core_connection');
      assert.ok(core.ok, `core_connection failed: ${core.error}`);
      assert.ok(await answers(core.ok.url, core.ok.token), 'the core stopped answering after a refused update');
    },
  );

  await scenario(
    'the banner and the Updates panel offer the version; a refused installation shows in the banner',
    async (shell) => {
      const original = installerFile();
      writeFileSync(original, `#!/bin/sh\necho "installer of the banner test"\n`);
      const signature = sign(original);
      const tampered = join(work, 'banner-tampered.run');
      const bytes = readFileSync(original);
      bytes[12] ^= 0x20;
      writeFileSync(tampered, bytes);
      publish('3.1.0', tampered, signature);

      // The banner checks by itself, 8 s after the page started.
      const banner = await inPage(shell, 'the update banner', BANNER, [], 60);
      assert.equal(banner.title, 'Tovra 3.1.0 is available');
      assert.match(banner.text, /You have 3\.1\.0-rc3\. The update is signed by Halvik/);
      assert.deepEqual(banner.buttons, ['Install and restart', 'Later']);
      await screenshot(shell, 'banner');

      // The Updates panel checks on its own when shown.
      await shell.execute(`location.hash = '#/settings/updates';`);
      const panel = await inPage(shell, 'the Updates panel offering the version', `
        const facts = {};
        for (const dt of document.querySelectorAll('.settings-facts dt')) facts[dt.textContent] = dt.nextElementSibling.textContent;
        return facts['Status'] === 'Tovra 3.1.0 is available.' && facts;`);
      assert.equal(panel['This app'], '3.1.0-rc3');
      assert.equal(panel['What changed'], 'Signed by the test key.');

      // A tampered installer is refused: the banner says why and offers both buttons again.
      await clickButton(shell, '.update-banner', 'Install and restart');
      const refused = await inPage(shell, 'the refusal in the banner', `${BANNER.replace('return !!card &&', 'const shown = !!card &&')}
        return shown && shown.alert && shown;`, [], 60);
      assert.equal(refused.alert, 'The update was not installed: the signature does not match the downloaded installer');
      assert.deepEqual(refused.buttons, ['Install and restart', 'Later']);
      const core = await shell.invoke('core_connection');
      assert.ok(await answers(core.ok.url, core.ok.token), 'the core stopped answering after a refused update');

      // "Later" hides it and remembers the version for later runs.
      await clickButton(shell, '.update-banner', 'Later');
      await inPage(shell, 'the banner to go', `${BANNER.replace('return !!card &&', 'const shown = !!card &&')} return !shown;`);
      assert.equal(await shell.execute(`return localStorage.getItem('tovra.update.later');`), '3.1.0');
    },
  );

  await scenario(
    'a verified installer that cannot start makes the shell start again with a new core',
    async (shell) => {
      const junk = installerFile();
      writeFileSync(junk, Buffer.alloc(4096, 1)); // signed, but nothing the system can run
      publish('3.1.0', junk, sign(junk));
      const [before] = shellPids(shell.runId, shell.profile, realShell);
      assert.ok(before, 'the driven shell was not found');
      const core = await shell.invoke('core_connection');
      assert.ok(core.ok, `core_connection failed: ${core.error}`);
      assert.equal((await shell.invoke('update_check')).ok?.version, '3.1.0');
      await startInstall(shell);

      const after = await until('a new shell process', () => {
        const pids = shellPids(shell.runId, shell.profile, realShell).filter((pid) => pid !== before);
        return pids.length && !exeOf(before) ? pids[0] : 0;
      });
      const fresh = await until(
        "the new shell's core to answer",
        async () => {
          for (const c of coresOf(shell.runId, shell.profile)) {
            if (c.token !== core.ok.token && (await answers(`http://127.0.0.1:${c.port}`, c.token))) return c;
          }
          return null;
        },
        90,
      );
      await until("the new shell's window", () => windowsOf(after).length > 0);
    assert.notEqual(after, before);
      assert.notEqual(fresh.port, 0);
    },
  );
}

if (installer) {
  await scenario('a signed installer installs the packaged build, and the app comes back on its own', async (shell) => {
    assert.ok(existsSync(installer), `no installer at ${installer}`);
    const served = installerFile();
    copyFileSync(installer, served);
    // Throttled, so the page sees the download progress.
    publish('3.1.0', served, sign(served), { chunkBytes: 1 << 20, delayMs: 20 });
    const core = await shell.invoke('core_connection');
    assert.ok(core.ok, `core_connection failed: ${core.error}`);
    assert.equal((await shell.invoke('update_check')).ok?.version, '3.1.0');
    await startInstall(shell);

    const size = readFileSync(served).length;
    const partial = await until('progress during the download', async () => {
      const p = await shell.invoke('update_progress').catch(() => null);
      return p?.ok && p.ok.downloaded > 0 && p.ok.downloaded < size ? p.ok : null;
    });
    assert.equal(partial.total, size);

    const installed = join(shell.profile, '.local/lib/com.halvik.tovra/tovra');
    const [pid] = await until(
      'the installed shell to run',
      () => {
        const pids = shellPids(shell.runId, shell.profile, installed);
        return pids.length ? pids : null;
      },
      180,
    );
    await until("the installed shell's window", () => windowsOf(pid).length > 0);
    await until(
      "the installed shell's core to answer",
      async () => {
        for (const c of coresOf(shell.runId, shell.profile)) {
          if (c.token !== core.ok.token && (await answers(`http://127.0.0.1:${c.port}`, c.token))) return true;
        }
        return false;
      },
      90,
    );
  });
}

server.stdin.end();
rmSync(work, { recursive: true, force: true });
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
