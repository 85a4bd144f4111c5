// What the benchmarks share: paths and arguments, a free port, a devcore to measure against, and
// the two browsers: Debian's Chromium through Playwright, and WebKitGTK's MiniBrowser through
// WebKitWebDriver under Xvfb.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const uiRoot = path.join(repoRoot, 'ui');
export const uiDist = path.join(uiRoot, 'dist');

/** An import address for a module of the UI's packages (Vite, Playwright...). */
export const fromUi = (p) => pathToFileURL(path.join(uiRoot, 'node_modules', p)).href;

/** The number after `--name` on the command line, or `fallback`. */
export function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

/**
 * A devcore on a free port with its own data directory, once it answers. `env` adds to its
 * environment; `serveUi` has it serve ui/dist; `quiet` drops its error output too.
 */
export async function startDevcore({
  env = {},
  token = randomBytes(32).toString('hex'),
  reviewToken = token,
  serveUi = false,
  quiet = false,
  name = 'bench',
} = {}) {
  const port = await freePort();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), `tovra-${name}-`));
  const core = spawn(
    process.execPath,
    [path.join(repoRoot, 'devcore/dist/src/main.js'), '--port', String(port)],
    {
      cwd: dataDir,
      env: {
        ...process.env,
        TOVRA_API_TOKEN: token,
        TOVRA_REVIEW_TOKEN: reviewToken,
        DEVCORE_DATA_DIR: dataDir,
        ...(serveUi ? { DEVCORE_UI_DIST: uiDist } : {}),
        ...env,
      },
      stdio: ['ignore', 'ignore', quiet ? 'ignore' : 'inherit'],
    },
  );
  const exited = new Promise((r) => core.once('exit', r));
  const url = `http://127.0.0.1:${port}`;
  const stop = async () => {
    core.kill('SIGTERM');
    await exited;
    fs.rmSync(dataDir, { recursive: true, force: true });
  };
  /** One API call with the token; the answer's JSON, or an error naming the status. */
  const call = async (method, p, body) => {
    const r = await fetch(`${url}${p}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body && JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`${method} ${p}: HTTP ${r.status} ${await r.text()}`);
    return r;
  };
  try {
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`${url}/api/health`)).ok) break;
      } catch {
        // not listening yet
      }
      if (i > 300) throw new Error('the devcore did not start');
      await sleep(100);
    }
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    url,
    port,
    token,
    stop,
    /** GET of `p`, as text. */
    text: async (p) => (await call('GET', p)).text(),
    json: async (method, p, body) => (await call(method, p, body)).json(),
  };
}

/** Debian's Chromium, headless, with nothing of its own running beside the page. */
export async function launchChromium() {
  const { chromium } = await import(fromUi('playwright-core/index.mjs'));
  return chromium.launch({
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
    ],
  });
}

/**
 * A MiniBrowser session through WebKitWebDriver under Xvfb (`screen` as Xvfb's, e.g.
 * '1400x900x24'). The driver is started detached, so it and the browser it starts share one
 * process group, `driverPid`.
 */
export async function openMiniBrowser({ screen } = {}) {
  const port = await freePort();
  const xvfb = screen ? ['-a', '-s', `-screen 0 ${screen}`] : ['-a'];
  const driver = spawn('xvfb-run', [...xvfb, '/usr/bin/WebKitWebDriver', `--port=${port}`], {
    env: {
      ...process.env,
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    },
    stdio: 'ignore',
    detached: true,
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      await fetch(`${base}/status`);
      break;
    } catch {
      if (i > 100) {
        process.kill(-driver.pid, 'SIGTERM');
        throw new Error('WebKitWebDriver did not start');
      }
      await sleep(100);
    }
  }
  const caps = {
    capabilities: {
      alwaysMatch: {
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': {
          binary: '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser',
          args: ['--automation'],
        },
      },
    },
  };
  const created = await (
    await fetch(`${base}/session`, { method: 'POST', body: JSON.stringify(caps) })
  ).json();
  const session = created.value.sessionId;
  const call = async (method, p, body) => {
    const r = await fetch(`${base}/session/${session}${p}`, {
      method,
      body: body && JSON.stringify(body),
    });
    const answer = await r.json();
    if (!r.ok) throw new Error(`WebDriver ${p}: ${answer.value?.message}`);
    return answer.value;
  };
  await call('POST', '/timeouts', { script: 300_000 });
  return {
    driverPid: driver.pid,
    call,
    goto: (url) => call('POST', '/url', { url }),
    // The function's text runs in the page with `a` as its argument; its promise's value comes
    // back through the callback.
    evaluate: (fn, a) =>
      call('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1]; Promise.resolve((${fn.toString()})(arguments[0])).then(done, (e) => done({ error: String(e) }));`,
        args: [a ?? null],
      }),
    close: async () => {
      await fetch(`${base}/session/${session}`, { method: 'DELETE' }).catch(() => undefined);
      process.kill(-driver.pid, 'SIGTERM');
    },
  };
}
