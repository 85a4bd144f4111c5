// Dashboard benchmark: the real dashboard screen with 1,000 watched services, in Chromium and in
// WebKitGTK. Measures the time to first draw (mount to the frame that shows the services) and
// the main-thread time of one telemetry poll update and of one live metrics message.
//
//   cd devcore && npx tsc -p . && cd .. && node bench/dashboard-bench.mjs [--services 1000]
//        [--runs 5] [--updates 5] [--chromium-only | --webkit-only]
//
// --updates counts polls; six live messages follow each, as at the core's pace.
//
// A devcore started with DEVCORE_WATCHED_SERVICES records the core answers (two telemetry polls
// of the 1-hour range, the incidents, watches and connectors, and one live metrics message);
// bench/dashboard-page, built with the UI's Vite, mounts the real screen over them, served here
// under the shell's content-security policy. WebKitGTK runs as MiniBrowser through
// WebKitWebDriver under Xvfb. Prints one JSON line per browser; asserts nothing.
//
// Wall times count whatever else the machine runs. "CPU" figures are the page's main thread's own
// time on a processor (from /proc/<pid>/task/<pid>/schedstat of the renderer or web process),
// less the cost of an empty round trip from this script: the main-thread work of an update.
// BENCH_DEBUG=1 prints the process taken for the page, the raw figures and the main-thread cost of
// a telemetry answer read through the worker and merged, undrawn; BENCH_PROFILE=<file>
// writes a CPU profile of Chromium's updates.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import {
  arg,
  fromUi,
  launchChromium,
  median,
  openMiniBrowser,
  repoRoot,
  startDevcore,
  uiRoot,
} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WebSocket = createRequire(path.join(repoRoot, 'devcore/package.json'))('ws');

const SERVICES = arg('services', 1000);
const RUNS = arg('runs', 5);
const UPDATES = arg('updates', 5);
const browsers = process.argv.includes('--webkit-only')
  ? ['webkitgtk']
  : process.argv.includes('--chromium-only')
    ? ['chromium']
    : ['chromium', 'webkitgtk'];

// ---- record the core's answers -------------------------------------------------------------
async function record() {
  const core = await startDevcore({
    token: 'a'.repeat(64),
    reviewToken: 'b'.repeat(64),
    name: 'dash-bench',
    env: { DEVCORE_WATCHED_SERVICES: String(SERVICES), DEVCORE_FAULTS: 'off' },
  });
  const { port, token } = core;
  const get = core.text;
  try {
    const { projects } = JSON.parse(await get('/api/projects'));
    const project = projects[0];
    const q = `project_id=${encodeURIComponent(project.id)}`;
    const first = await get(`/api/telemetry?range=1h&${q}`);
    // A live message after the first snapshot, then a second poll's answer.
    const message = await new Promise((resolve, reject) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/ws/events?token=${token}&${q}`);
      const timer = setTimeout(() => reject(new Error('no metrics message')), 30_000);
      ws.on('message', (data) => {
        const text = data.toString();
        if (JSON.parse(text).type !== 'metrics') return;
        clearTimeout(timer);
        ws.close();
        resolve(text);
      });
      ws.on('error', reject);
    });
    const second = await get(`/api/telemetry?range=1h&${q}`);
    return {
      project: JSON.stringify(project),
      telemetry: [first, second],
      incidents: await get(`/api/incidents?${q}`),
      watches: await get(`/api/watch/active?${q}`),
      connectors: await get(`/api/connectors?${q}`),
      activity: await get(`/api/dashboard/activity?limit=30&${q}`),
      message,
    };
  } finally {
    await core.stop();
  }
}

const answers = await record();
const services = JSON.parse(answers.telemetry[0]).services.length;
const samplesPerMessage = JSON.parse(answers.message).samples.length;
console.log(
  JSON.stringify({
    services,
    telemetryBytes: answers.telemetry[0].length,
    samplesPerMessage,
    messageBytes: answers.message.length,
  }),
);

// ---- build and serve the page ---------------------------------------------------------------
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra-dash-page-'));
const { build } = await import(fromUi('vite/dist/node/index.js'));
const { default: react } = await import(fromUi('@vitejs/plugin-react/dist/index.js'));
const nm = (p) => path.join(uiRoot, 'node_modules', p);
await build({
  configFile: false,
  root: path.join(here, 'dashboard-page'),
  logLevel: 'warn',
  plugins: [react()],
  // The page's own imports resolve from the UI's packages, like the screen's do.
  resolve: {
    alias: [
      { find: /^react\/jsx-runtime$/, replacement: nm('react/jsx-runtime.js') },
      { find: /^react\/jsx-dev-runtime$/, replacement: nm('react/jsx-dev-runtime.js') },
      { find: /^react-dom\/client$/, replacement: nm('react-dom/client.js') },
      { find: /^react-dom$/, replacement: nm('react-dom/index.js') },
      { find: /^react$/, replacement: nm('react/index.js') },
    ],
  },
  // Unminified when profiling, so the profile names the functions.
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    minify: !process.env.BENCH_PROFILE,
  },
});

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: blob:; connect-src 'self'";
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};
let telemetryServed = 0;
const api = {
  '/fixtures/project': () => answers.project,
  '/fixtures/incidents': () => JSON.stringify(JSON.parse(answers.incidents).incidents),
  '/fixtures/message': () => answers.message,
  '/api/incidents': () => answers.incidents,
  '/api/watch/active': () => answers.watches,
  '/api/connectors': () => answers.connectors,
  '/api/dashboard/activity': () => answers.activity,
  // Polls alternate between the two recorded snapshots, so every poll changes the view.
  '/api/telemetry': () => answers.telemetry[telemetryServed++ % 2],
};
const server = http.createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://localhost');
  const answer = api[url.pathname];
  if (answer) {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Security-Policy': CSP });
    res.end(answer());
    return;
  }
  const file = path.join(
    outDir,
    url.pathname === '/' ? 'index.html' : path.normalize(url.pathname),
  );
  if (!file.startsWith(outDir) || !fs.existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, {
    'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
    'Content-Security-Policy': CSP,
  });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${server.address().port}/`;

// ---- browsers -------------------------------------------------------------------------------
async function openChromium() {
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 780 } });
  const cdp = await browser.newBrowserCDPSession();
  let page;
  return {
    async pagePid() {
      const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
      // Headless Chromium keeps a renderer for its own web UI, busy on its own: not the page's.
      const pages = processInfo
        .filter((p) => p.type === 'renderer')
        .map((p) => p.id)
        .filter(
          (pid) => !fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--top-chrome-webui'),
        );
      return pageProcess(pages, this);
    },
    async load() {
      await page?.close();
      page = await context.newPage();
      page.on('pageerror', (e) => console.error(`page error: ${e.stack ?? e}`));
      await page.goto(pageUrl);
    },
    evaluate: (fn) => page.evaluate(fn),
    // A CPU profile of the page around `fn`, written to `file` (for BENCH_PROFILE).
    async profile(file, fn) {
      const session = await context.newCDPSession(page);
      await session.send('Profiler.enable');
      await session.send('Profiler.setSamplingInterval', { interval: 100 });
      await session.send('Performance.enable');
      const phases = async () =>
        Object.fromEntries(
          (await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]),
        );
      const before = await phases();
      await session.send('Profiler.start');
      try {
        await fn();
      } finally {
        const after = await phases();
        // Where the main thread's time went, in ms: script, style, layout and all tasks.
        const spent = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'TaskDuration'];
        console.error(spent.map((k) => `${k} ${r1((after[k] - before[k]) * 1000)}`).join(', '));
        const { profile } = await session.send('Profiler.stop');
        fs.writeFileSync(file, JSON.stringify(profile));
        await session.detach();
      }
    },
    close: () => browser.close(),
  };
}

async function openWebKit() {
  const mb = await openMiniBrowser({ screen: '1400x900x24' });
  await mb.call('POST', '/window/rect', { width: 1280, height: 780 }).catch(() => undefined);
  return {
    // MiniBrowser's web processes share the driver's process group (it was started detached).
    pagePid() {
      return pageProcess(processesIn(mb.driverPid, 'WebKitWebProcess'), this);
    },
    load: () => mb.goto(pageUrl),
    evaluate: (fn) => mb.evaluate(fn),
    close: () => mb.close(),
  };
}

/** CPU time the main thread of a process has used, in ms (its thread id is the process id). */
function mainThreadCpuMs(pid) {
  const [ns] = fs.readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ');
  return Number(ns) / 1e6;
}

/** Processes whose command name starts with `comm` (the kernel keeps 15 characters) in `pgrp`. */
function processesIn(pgrp, comm) {
  const out = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (comm.startsWith(name) && name.length >= 15 && Number(fields[2]) === pgrp)
        out.push(Number(d));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** Of some processes, the one whose main thread runs the page: it works while the page does. */
async function pageProcess(pids, b) {
  const before = pids.map((pid) => mainThreadCpuMs(pid));
  await b.evaluate(() => {
    const end = performance.now() + 300;
    while (performance.now() < end);
    return {};
  });
  const grew = pids.map((pid, i) => mainThreadCpuMs(pid) - before[i]);
  if (process.env.BENCH_DEBUG)
    console.error(`calibration ${pids.map((p, i) => `${p}:${r1(grew[i])}`).join(' ')}`);
  return pids[grew.indexOf(Math.max(...grew))];
}

const r1 = (x) => Math.round(x * 10) / 10;
const stats = (xs) => ({ median: r1(median(xs)), max: r1(Math.max(...xs)) });

try {
  for (const name of browsers) {
    const b = name === 'chromium' ? await openChromium() : await openWebKit();
    try {
      const draws = [];
      const polls = [];
      const messages = [];
      const afterPoll = [];
      let parse;
      for (let run = 0; run < RUNS; run++) {
        await b.load();
        const loaded = await b.evaluate(() => window.bench.load().then(() => true));
        if (loaded !== true) throw new Error(`page did not load: ${JSON.stringify(loaded)}`);
        const pid = await b.pagePid();
        const cpu = async (fn) => {
          const c0 = mainThreadCpuMs(pid);
          const r = await b.evaluate(fn);
          if (r && r.error) throw new Error(r.error);
          return { ...r, cpuMs: mainThreadCpuMs(pid) - c0 };
        };
        // What an empty round trip from here costs the page's main thread.
        const idle = [];
        for (let i = 0; i < 5; i++) idle.push((await cpu(() => Promise.resolve({}))).cpuMs);
        const overhead = median(idle);
        if (process.env.BENCH_DEBUG)
          console.error(`pid ${pid}, idle round trips ${idle.map(r1).join(' ')} ms`);
        const net = (r) => {
          if (process.env.BENCH_DEBUG) console.error(`raw ${r1(r.cpuMs)} ms`);
          return { ...r, cpuMs: Math.max(0, r.cpuMs - overhead) };
        };
        draws.push(net(await cpu(() => window.bench.firstDraw())));
        if (run === 0) {
          // Updates on the first page at the core's pace: a poll every 30 s, a metrics message
          // every 5 s, so six messages per poll.
          const updates = async () => {
            for (let i = 0; i < UPDATES; i++) {
              polls.push(net(await cpu(() => window.bench.pollUpdate())));
              for (let m = 0; m < 6; m++) {
                const msg = net(await cpu(() => window.bench.liveMessage()));
                messages.push(msg);
                if (m === 0) afterPoll.push(msg);
              }
            }
          };
          // BENCH_PROFILE=<file> writes Chromium's CPU profile of the updates (DevTools opens it).
          if (process.env.BENCH_PROFILE && b.profile)
            await b.profile(process.env.BENCH_PROFILE, updates);
          else await updates();
          if (process.env.BENCH_DEBUG)
            for (let i = 0; i < 3; i++) {
              const r = net(await cpu(() => window.bench.workerRead()));
              console.error(`worker read: cpu ${r1(r.cpuMs)} ms, ${JSON.stringify(r)}`);
            }
          const parses = [];
          for (let i = 0; i < 3; i++) parses.push(net(await cpu(() => window.bench.parseOnly())));
          parse = {
            cpuMs: median(parses.map((p) => p.cpuMs)),
            parseMs: median(parses.map((p) => p.parseMs)),
          };
          const merges = [];
          for (let i = 0; i < 5; i++) merges.push(await b.evaluate(() => window.bench.mergeOnly()));
          parse.mergeMs = median(merges.map((m) => m.mergeMs));
        }
      }
      // One poll update plus the live message right after it (which also pays for collecting
      // the previous snapshot).
      const both = polls.map((p, i) => p.cpuMs + afterPoll[i].cpuMs);
      console.log(
        JSON.stringify({
          browser: name,
          services,
          cardsDrawn: draws[0].cardsDrawn,
          rowsDrawn: draws[0].rowsDrawn,
          firstDrawMs: stats(draws.map((d) => d.firstDrawMs)),
          firstDrawCpuMs: stats(draws.map((d) => d.cpuMs)),
          firstDrawTelemetryRequestMs: stats(draws.map((d) => d.telemetryRequestMs)),
          pollUpdateCpuMs: stats(polls.map((p) => p.cpuMs)),
          pollUpdateWallAfterAnswerMs: stats(polls.map((p) => p.afterAnswerMs)),
          liveMessageCpuMs: stats(messages.map((m) => m.cpuMs)),
          liveMessageAfterPollCpuMs: stats(afterPoll.map((m) => m.cpuMs)),
          liveMessageWallMs: stats(messages.map((m) => m.toFrameMs)),
          liveMessageWallPhasesMs: {
            parse: stats(messages.map((m) => m.parseMs)).median,
            mergeAndRender: stats(messages.map((m) => m.renderMs)).median,
            layout: stats(messages.map((m) => m.layoutMs)).median,
          },
          pollPlusMessageCpuMs: stats(both),
          // Fetching and parsing one telemetry answer, nothing else: the floor of a poll update.
          readAnswerCpuMs: r1(parse.cpuMs),
          jsonParseWallMs: r1(parse.parseMs),
          liveMergeWallMs: r1(parse.mergeMs),
          loadAverage: os.loadavg().map(r1),
        }),
      );
    } finally {
      await b.close();
    }
  }
} finally {
  server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
}
