// What the benchmarks share: paths and arguments, a free port, a devcore to measure against, and
// the two browsers: Debian's Chromium through Playwright, and WebKitGTK's MiniBrowser through
// WebKitWebDriver under Xvfb.
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  freePort,
  launchChromium as launchWith,
  repoRoot,
  sleep,
  startDevcore as start,
  startWebDriver,
  uiDist,
} from '../scripts/launch.mjs';

export { freePort, repoRoot, sleep, uiDist };
export const uiRoot = path.join(repoRoot, 'ui');

/** An import address for a module of the UI's packages (Vite, Playwright...). */
export const fromUi = (p) => pathToFileURL(path.join(uiRoot, 'node_modules', p)).href;

/** The number after `--name` on the command line, or `fallback`. */
export function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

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
  const core = await start({
    env: { ...(serveUi ? { DEVCORE_UI_DIST: uiDist } : {}), ...env },
    token,
    reviewToken,
    output: quiet ? 'ignore' : 'inherit',
    name,
    startupMs: 30_000,
  });
  /** One API call with the token; the answer's JSON, or an error naming the status. */
  const call = async (method, p, body) => {
    const r = await fetch(`${core.url}${p}`, {
      method,
      headers: { Authorization: `Bearer ${core.token}`, 'Content-Type': 'application/json' },
      body: body && JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`${method} ${p}: HTTP ${r.status} ${await r.text()}`);
    return r;
  };
  return {
    url: core.url,
    port: core.port,
    token: core.token,
    stop: () => core.stop({ removeData: true }),
    /** GET of `p`, as text. */
    text: async (p) => (await call('GET', p)).text(),
    json: async (method, p, body) => (await call(method, p, body)).json(),
  };
}

/** Debian's Chromium, headless, with nothing of its own running beside the page. */
export async function launchChromium() {
  const { chromium } = await import(fromUi('playwright-core/index.mjs'));
  return launchWith(chromium);
}

/**
 * A MiniBrowser session through WebKitWebDriver under Xvfb (`screen` as Xvfb's, e.g.
 * '1400x900x24'). The driver is started detached, so it and the browser it starts share one
 * process group, `driverPid`.
 */
export async function openMiniBrowser({ screen } = {}) {
  const driver = await startWebDriver({
    screen: screen ?? '1280x1024x24',
    env: {
      ...process.env,
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    },
  });
  let session;
  try {
    session = await driver.newSession({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': {
        binary: '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser',
        args: ['--automation'],
      },
    });
  } catch (err) {
    await driver.stop();
    throw err;
  }
  const call = (method, p, body) => driver.wd(method, `/session/${session}${p}`, body, 600_000);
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
      await driver.wd('DELETE', `/session/${session}`).catch(() => undefined);
      await driver.stop();
    },
  };
}
