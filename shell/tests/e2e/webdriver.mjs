// Starts the real shell under WebKitWebDriver with a fresh profile and drives its page through
// the WebDriver HTTP API (plain fetch). Shared by the end-to-end tests and the bridge benchmark.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

/** The value after `--name` on the command line, or `fallback`. */
export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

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

export function hasDisplay() {
  return Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
}

// The shell and driver an end-to-end script runs (--shell, --driver). Exits 77 (skipped) without
// a display and 1 without the shell binary.
export function e2eTarget() {
  const shellBinary = resolve(repoRoot, option('shell', 'build/tovra'));
  const driverBinary = option('driver', '/usr/bin/WebKitWebDriver');
  if (!hasDisplay()) {
    console.log('skipped: no display (run under Xvfb, as scripts/test.sh does)');
    process.exit(77);
  }
  if (!existsSync(shellBinary)) {
    console.error(`no shell binary at ${shellBinary}`);
    process.exit(1);
  }
  return { shellBinary, driverBinary };
}

// The environment of a shell with its own HOME, XDG folders and single-instance socket under
// `profile`, marked with `runId` so that whatever it starts can be found again.
export function profileEnv(profile, runId) {
  const env = {
    ...process.env,
    HOME: profile,
    XDG_CONFIG_HOME: join(profile, 'config'),
    XDG_DATA_HOME: join(profile, 'data'),
    XDG_CACHE_HOME: join(profile, 'cache'),
    // Its own single-instance socket, so a shell the user (or another test) runs is never asked.
    XDG_RUNTIME_DIR: join(profile, 'run'),
    TOVRA_E2E_RUN: runId,
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  return env;
}

// Processes still alive that carry `runId` in their environment (or, given `profile`, run in it).
export function processesOfRun(runId, profile) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const environ = readFileSync(`/proc/${name}/environ`, 'latin1');
      let cwd = '';
      if (profile) {
        try {
          cwd = readlinkSync(`/proc/${name}/cwd`);
        } catch {}
      }
      if (environ.includes(`TOVRA_E2E_RUN=${runId}`) || (profile && cwd.startsWith(profile))) found.push(Number(name));
    } catch {}
  }
  return found;
}

// Runs `checks` ({name, fn}) in order in a shell opened by launchShell, printing "ok"/"not ok"
// lines; `started` gets the shell before the first check, `onFailure` runs after a failed one.
// Answers how many failed, counting a failed start and processes that outlived the shell.
export async function runChecks(launchOptions, checks, { started = () => {}, onFailure = async () => {} } = {}) {
  let failed = 0;
  let shell;
  try {
    shell = await launchShell(launchOptions);
    started(shell);
    for (const { name, fn } of checks) {
      try {
        await fn();
        console.log(`ok - ${name}`);
      } catch (error) {
        failed++;
        console.log(`not ok - ${name}\n  ${String(error.stack ?? error).split('\n').join('\n  ')}`);
        await onFailure();
      }
    }
  } catch (error) {
    failed++;
    console.log(`not ok - setting up the shell under WebKitWebDriver\n  ${error.stack ?? error}`);
  } finally {
    const alive = shell ? await shell.close() : [];
    if (alive.length) {
      failed++;
      console.log(`not ok - processes of the run were still alive after the shell closed: ${alive.join(', ')}`);
    }
  }
  return failed;
}

// Opens the shell from `repoRoot` (where it finds the development core) with TOVRA_AUTOMATION=1
// and fresh HOME, XDG_CONFIG_HOME and XDG_DATA_HOME. Resolves once the page has its bridge.
export async function launchShell({ shellBinary, driverBinary = '/usr/bin/WebKitWebDriver', repoRoot }) {
  const runId = randomBytes(8).toString('hex');
  const profile = mkdtempSync(join(tmpdir(), 'tovra-e2e-shell-'));
  const env = {
    ...profileEnv(profile, runId),
    TOVRA_AUTOMATION: '1',
    WEBKIT_DISABLE_DMABUF_RENDERER: process.env.WEBKIT_DISABLE_DMABUF_RENDERER ?? '1',
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? 'disabled:',
  };
  delete env.DO_NOT_TRACK;

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  let sessionId;
  let driverExited = false;
  const driver = spawn(driverBinary, [`--port=${port}`], {
    cwd: repoRoot,
    env,
    detached: true, // its own process group, so the shell it starts ends with it
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  driver.on('exit', () => {
    driverExited = true;
  });
  driver.on('error', () => {
    driverExited = true;
  });

  async function wd(method, path, body) {
    const response = await fetch(`${base}${path}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
      // A driver that stops answering fails the call instead of hanging the run (scripts may
      // take up to their own 120 s limit).
      signal: AbortSignal.timeout(150_000),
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
  const navigate = (url) => wd('POST', `/session/${sessionId}/url`, { url });
  const currentUrl = () => wd('GET', `/session/${sessionId}/url`);
  // Any other command of the session, e.g. session('GET', '/screenshot') or element commands.
  const session = (method, path, body) => wd(method, `/session/${sessionId}${path}`, body);

  // Calls the bridge from the page; answers {ok, keys} or {error, type} (the rejection as received).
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
  const leftovers = () => processesOfRun(runId, profile);

  // Ends the session, the driver's process group and anything left; answers the processes that
  // outlived the shell (they were killed here).
  async function close() {
    if (sessionId) {
      await wd('DELETE', `/session/${sessionId}`).catch(() => {});
      sessionId = undefined;
    }
    if (!driverExited) {
      try {
        process.kill(-driver.pid, 'SIGTERM');
      } catch {}
      for (let i = 0; i < 20 && !driverExited; i++) await sleep(100);
      try {
        process.kill(-driver.pid, 'SIGKILL');
      } catch {}
    }
    // The core ends with the shell (its watchdog); give it a moment, then make sure.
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

  try {
    for (let i = 0; ; i++) {
      try {
        if ((await wd('GET', '/status')).ready) break;
      } catch {}
      if (i > 100 || driverExited) throw new Error('WebKitWebDriver did not come up');
      await sleep(100);
    }
    const session = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: shellBinary, args: [] } } },
      }),
    }).then((r) => r.json());
    sessionId = session.value?.sessionId;
    if (!sessionId) throw new Error(`no session: ${JSON.stringify(session.value)}`);
    // core_connection may wait for the core to start: give scripts the whole wait.
    await wd('POST', `/session/${sessionId}/timeouts`, { script: 120_000 });
    for (let i = 0; ; i++) {
      const ready = await execute('return typeof window.__TOVRA__;').catch(() => 'error');
      if (ready === 'object') break;
      if (i > 300) throw new Error(`the bridge never appeared in the page (${ready})`);
      await sleep(100);
    }
  } catch (error) {
    await close();
    throw error;
  }

  return { profile, runId, execute, executeAsync, invoke, navigate, currentUrl, session, close };
}
