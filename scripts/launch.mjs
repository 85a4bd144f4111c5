// Starts what the end-to-end tests and the benchmarks run against: the development core on a free
// port with its own tokens and data folder, Debian's Chromium, and WebKitWebDriver (optionally
// under its own Xvfb). Shared by ui/e2e/, shell/tests/e2e/ and bench/; plain ESM so all three can
// import it without a build.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const devcoreMain = path.join(repoRoot, 'devcore/dist/src/main.js');
export const uiDist = path.join(repoRoot, 'ui/dist');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whatever is started here ends with the process that started it, even after a failed test.
const running = new Set();
process.once('exit', () => {
  for (const kill of running) kill();
});

/** A TCP port on 127.0.0.1 that nothing listened on a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Starts the built development core and resolves once it answers its health check. Fresh tokens
 * and a fresh data folder unless given; `output` is 'capture' (read back with log()), 'inherit'
 * (its errors on ours) or 'ignore'.
 */
export async function startDevcore({
  env = {},
  port,
  dataDir,
  token = randomBytes(32).toString('hex'),
  reviewToken = randomBytes(32).toString('hex'),
  output = 'capture',
  name = 'devcore',
  startupMs = 20_000,
} = {}) {
  if (!fs.existsSync(devcoreMain)) {
    throw new Error(`${devcoreMain} is missing: build it with "cd devcore && npm run build"`);
  }
  port ??= await freePort();
  const ownsDataDir = !dataDir;
  dataDir ??= fs.mkdtempSync(path.join(os.tmpdir(), `tovra-${name}-`));
  const stdio =
    output === 'capture'
      ? ['ignore', 'pipe', 'pipe']
      : ['ignore', 'ignore', output === 'inherit' ? 'inherit' : 'ignore'];
  const child = spawn(process.execPath, [devcoreMain, '--port', String(port)], {
    cwd: dataDir,
    env: {
      ...process.env,
      TOVRA_API_TOKEN: token,
      TOVRA_REVIEW_TOKEN: reviewToken,
      DEVCORE_DATA_DIR: dataDir,
      ...env,
    },
    stdio,
  });
  let log = '';
  child.stdout?.on('data', (d) => (log += d.toString()));
  child.stderr?.on('data', (d) => (log += d.toString()));
  const kill = () => child.kill('SIGKILL');
  running.add(kill);
  const exited = new Promise((r) => child.once('exit', () => r()));

  const url = `http://127.0.0.1:${port}`;
  const handle = {
    url,
    port,
    token,
    reviewToken,
    dataDir,
    /** Everything the core has written so far (with output 'capture'). */
    log: () => log,
    /** Ends the core; `removeData` also removes a data folder made here. */
    async stop({ removeData = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(kill, 5000);
        await exited;
        clearTimeout(timer);
      }
      running.delete(kill);
      if (removeData && ownsDataDir) fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };

  const deadline = Date.now() + startupMs;
  for (;;) {
    if (child.exitCode !== null) {
      await handle.stop({ removeData: true });
      throw new Error(`the development core exited with ${child.exitCode}:\n${log}`);
    }
    try {
      if ((await fetch(`${url}/api/health`)).ok) return handle;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) {
      await handle.stop({ removeData: true });
      throw new Error(`the development core did not become healthy:\n${log}`);
    }
    await sleep(100);
  }
}

/** Debian's Chromium, headless, with nothing of its own running beside the page. */
export function chromiumOptions(args = []) {
  return {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  };
}

/** Launches Chromium through `chromium`, playwright-core's browser type (the caller's copy). */
export function launchChromium(chromium, args = []) {
  return chromium.launch(chromiumOptions(args));
}

/**
 * Starts WebKitWebDriver on a free port in its own process group (so the browser it starts ends
 * with it) and resolves once it answers. `screen` (e.g. '1680x1050x24') runs it under an Xvfb of
 * its own; without it, it uses the caller's display.
 */
export async function startWebDriver({
  binary = '/usr/bin/WebKitWebDriver',
  env = process.env,
  cwd,
  stdio = 'ignore',
  screen,
} = {}) {
  const port = await freePort();
  const command =
    screen === undefined
      ? [binary, `--port=${port}`]
      : ['xvfb-run', '-a', '-s', `-screen 0 ${screen}`, binary, `--port=${port}`];
  const driver = spawn(command[0], command.slice(1), { cwd, env, stdio, detached: true });
  let exited = false;
  driver.on('exit', () => (exited = true));
  driver.on('error', () => (exited = true));
  const killGroup = (signal) => {
    try {
      process.kill(-driver.pid, signal);
    } catch {
      // Already gone.
    }
  };
  const kill = () => killGroup('SIGKILL');
  running.add(kill);
  const base = `http://127.0.0.1:${port}`;

  /** One WebDriver command; its `value`, or an error naming the command and the driver's reason. */
  async function wd(method, p, body, timeoutMs = 150_000) {
    const response = await fetch(`${base}${p}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
      // A driver that stops answering fails the command instead of hanging the run.
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json().catch(() => ({}));
    if (!response.ok) {
      const v = json.value ?? {};
      throw new Error(`${method} ${p}: ${response.status} ${v.error ?? ''} ${v.message ?? ''}`);
    }
    return json.value;
  }

  /** Ends the driver's process group: the driver, its browser and (under Xvfb) the server. */
  async function stop() {
    if (!exited) {
      killGroup('SIGTERM');
      for (let i = 0; i < 20 && !exited; i++) await sleep(100);
      killGroup('SIGKILL');
    }
    running.delete(kill);
  }

  for (let i = 0; ; i++) {
    try {
      if ((await wd('GET', '/status', undefined, 2000)).ready) break;
    } catch {
      // Not listening yet.
    }
    if (i > 100 || exited) {
      await stop();
      throw new Error('WebKitWebDriver did not come up');
    }
    await sleep(100);
  }

  /** Opens a session with `alwaysMatch` capabilities; answers its id. */
  async function newSession(alwaysMatch) {
    const value = await wd('POST', '/session', { capabilities: { alwaysMatch } });
    if (!value?.sessionId) throw new Error(`no session: ${JSON.stringify(value)}`);
    return value.sessionId;
  }

  return { base, pid: driver.pid, wd, newSession, stop, hasExited: () => exited };
}
