// Starts the real shell under WebKitWebDriver with a fresh profile and drives its page through
// the WebDriver HTTP API (plain fetch). Shared by the end-to-end tests and the bridge benchmark.
import { randomBytes } from 'node:crypto';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, startWebDriver } from '../../../scripts/launch.mjs';

export { sleep };

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

/** The value after `--name` on the command line, or `fallback`. */
export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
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

  let sessionId;
  let driver;
  // Scripts may take up to their own 120 s limit; a driver silent for longer fails the command.
  const wd = (method, path, body) => driver.wd(method, path, body, 150_000);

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
    await driver?.stop();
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
    driver = await startWebDriver({
      binary: driverBinary,
      cwd: repoRoot,
      env,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    sessionId = await driver.newSession({
      'webkitgtk:browserOptions': { binary: shellBinary, args: [] },
    });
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

// --- driving the page ----------------------------------------------------------------------
// WebKitGTK's WebDriver cannot simulate pointer or keyboard input (element click, send keys and
// actions all answer "unsupported operation", in MiniBrowser too), so the page's own elements
// are clicked and filled from a script, with the events React listens to.

/** XPath string literal for `s`, quotes included. */
export function xpathString(s) {
  if (!s.includes("'")) return `'${s}'`;
  return `concat('${s.split("'").join(`', "'", '`)}')`;
}

/** XPath for an element of `tag` whose whole text (spaces trimmed) is `text`. */
export const withText = (tag, text) => `//${tag}[normalize-space(.)=${xpathString(text)}]`;

export const css = (selector) => ['css', selector];
export const xpath = (path) => ['xpath', path];
/** The form control a `<label>` whose whole text is `text` names. */
export const labelled = (text) => xpath(`//*[@id=//label[normalize-space(.)=${xpathString(text)}]/@for]`);

// Finds `el` from the first two script arguments: ('css' | 'xpath', locator).
export const LOCATE = `
  const [how, what] = arguments;
  const el = how === 'css'
    ? document.querySelector(what)
    : document.evaluate(what, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;`;

// WebKitGTK's WebDriver snapshot waits for the next frame, and under Xvfb a page at rest draws
// none (the snapshot then never comes), so a dot the size of a pixel keeps frames coming.
const KEEP_DRAWING = `
  if (!window.__ticker) {
    const dot = document.createElement('div');
    dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
    document.body.appendChild(dot);
    let k = 0;
    window.__ticker = setInterval(() => { dot.style.background = k++ % 2 ? '#08080a' : '#09090b'; }, 100);
  }`;

// Problems the page reports: script errors, refused loads (the policy), rejected promises. The
// list lives on the page's window.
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

/**
 * Page-driving steps over the session of a shell from launchShell. `shellOf` answers that shell
 * when a step runs (scripts write their checks before the shell is up). Screenshots are numbered
 * in `outDir`.
 */
export function pageDriver(shellOf, { outDir }) {
  /** Polls a script (returning a truthy value when done) until it answers or the time runs out. */
  async function until(what, script, args = [], ms = 15_000) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      last = await shellOf().execute(script, args).catch((e) => ({ error: String(e) }));
      if (last && !last.error) return last;
      await sleep(200);
    }
    throw new Error(`timed out waiting for ${what} (last answer ${JSON.stringify(last)})`);
  }

  // Runs `body` on the located element (scrolled into view) once it is there and `body` does not
  // answer false.
  function act(what, [how, locator], body, args = [], ms = 15_000) {
    return until(what, `${LOCATE}
      if (!el) return false;
      el.scrollIntoView({ block: 'center' });
      ${body}
      return true;`, [how, locator, ...args], ms);
  }

  /** Waits for the element. */
  async function see(target, ms) {
    await act(target[1], target, '', [], ms);
  }

  /** Waits for the element and for it to be enabled, then clicks it. */
  async function click(target, ms) {
    await act(`${target[1]} to click`, target, 'if (el.disabled) return false; el.click();', [], ms);
  }

  /** Types into a text box or picks a select's value as a user would, then leaves it (which commits chips). */
  async function fill(target, value) {
    await act(`${target[1]} to fill`, target, `
      const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype
        : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      el.focus();
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[2]);
      el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
      el.blur();`, [value]);
  }

  const go = (hash) => shellOf().execute('location.hash = arguments[0];', [hash]);

  const shots = [];
  async function screenshot(name) {
    await shellOf().execute(KEEP_DRAWING);
    await sleep(250);
    const png = await shellOf().session('GET', '/screenshot');
    const file = join(outDir, `${String(shots.length + 1).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, Buffer.from(png, 'base64'));
    shots.push(file);
  }

  const watchProblems = () => shellOf().execute(WATCH_PROBLEMS);
  const problems = () => shellOf().execute('return window.__problems || [];');

  /** The address and token of the core the page talks to, from the bridge. */
  async function coreConnection() {
    const r = await shellOf().executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__TOVRA__.invoke('core_connection').then((c) => done(c), (e) => done({ error: String(e) }));`,
    );
    if (r.error !== undefined) throw new Error(`core_connection: ${r.error}`);
    return { url: r.url, token: r.token };
  }

  return { until, act, see, click, fill, go, screenshot, shots, watchProblems, problems, coreConnection };
}
