#!/usr/bin/env node
// All-clients overview with 50 projects on one devcore, in Debian's Chromium: the first draw
// (from the route change to every row drawn with its answer) and the steady cost of polling
// (main-thread time per 15 s polling round, and the most overview requests ever open at once).
// Prints one JSON line per figure group; asserts nothing.
//
//   cd devcore && npx tsc -p . && cd ../ui && npx vite build && cd .. && \
//     node bench/clients-overview.mjs [--projects 50] [--runs 2] [--rounds 2]
//
// The projects are created through the devcore's API, as a user's wizard would. "CPU" is the
// renderer main thread's task time from the DevTools Performance metrics (TaskDuration), so
// other work on the machine does not count in it; wall times do.
import { arg, launchChromium, median, sleep, startDevcore } from './harness.mjs';

const PROJECTS = arg('projects', 50);
const RUNS = arg('runs', 2);
const ROUNDS = arg('rounds', 2);
const ROUND_MS = 15_000;

const core = await startDevcore({
  serveUi: true,
  name: 'clients-bench',
  env: { DEVCORE_FAULTS: 'off' },
});
const { url, token } = core;
const call = (method, p, body) => core.json(method, p, body);

let browser;
try {
  // The devcore starts with its own project(s); top up to the fixture's count.
  const have = (await call('GET', '/api/projects')).projects.length;
  for (let i = have; i < PROJECTS; i++) {
    const n = String(i + 1).padStart(2, '0');
    await call('POST', '/api/projects', {
      project: { id: `client-${n}`, name: `Client ${n} systems`, domains: [`client-${n}.example`] },
    });
  }
  const total = (await call('GET', '/api/projects')).projects.length;

  browser = await launchChromium();

  // The overview's own requests: each project's incidents and telemetry (scope look-ups for
  // remote watchers go through the same gate but this fixture has none).
  const isPoll = (u) => /^\/api\/(incidents|telemetry)$/.test(new URL(u).pathname);
  const draws = [];
  let steady;
  for (let run = 0; run < RUNS; run++) {
    // A fresh context each run, like a first window.
    const context = await browser.newContext({ viewport: { width: 1280, height: 780 } });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const taskSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')
        .value;
    let open = 0;
    let peak = 0;
    let started = 0;
    const done = (req) => {
      if (isPoll(req.url())) open--;
    };
    page.on('request', (req) => {
      if (!isPoll(req.url())) return;
      started++;
      peak = Math.max(peak, ++open);
    });
    page.on('requestfinished', done);
    page.on('requestfailed', done);

    await page.goto(`${url}/#tovra-token=${token}`);
    await page.waitForSelector('.sidebar');
    await sleep(500);
    open = 0;
    peak = 0;
    started = 0;
    const cpu0 = await taskSeconds();
    const t0 = Date.now();
    await page.evaluate(() => {
      window.location.hash = '#/clients';
    });
    await page.waitForFunction(
      (n) => document.querySelectorAll('.clients-row').length >= n,
      total,
      {
        polling: 'raf',
        timeout: 120_000,
      },
    );
    const rowsAt = Date.now() - t0;
    // Answered: no row still shows its first "checking…"; then one frame so it is on screen.
    await page.waitForFunction(
      (n) => {
        const rows = [...document.querySelectorAll('.clients-row')];
        return rows.length >= n && rows.every((r) => !/checking…/.test(r.textContent ?? ''));
      },
      total,
      { polling: 'raf', timeout: 120_000 },
    );
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    const wall = Date.now() - t0;
    const cpu = (await taskSeconds()) - cpu0;
    const firstPeak = peak;
    const firstRequests = started;
    draws.push({ rowsMs: rowsAt, allAnsweredMs: wall, cpuMs: cpu * 1000 });
    console.log(
      JSON.stringify({
        run,
        projects: total,
        rowsMountedMs: rowsAt,
        allRowsAnsweredMs: wall,
        firstDrawCpuMs: Math.round(cpu * 1000),
        requests: firstRequests,
        peakInFlight: firstPeak,
      }),
    );

    if (run === RUNS - 1) {
      // Steady state: whole rounds after the first answers, the screen left open.
      peak = 0;
      started = 0;
      const c0 = await taskSeconds();
      const w0 = Date.now();
      await sleep(ROUNDS * ROUND_MS);
      const c1 = await taskSeconds();
      const w1 = Date.now();
      const rows = await page.$$eval('.clients-row', (rs) => rs.length);
      steady = {
        rounds: ROUNDS,
        windowMs: w1 - w0,
        cpuPerRoundMs: Math.round(((c1 - c0) * 1000) / ROUNDS),
        requestsPerRound: Math.round(started / ROUNDS),
        peakInFlight: peak,
        rows,
      };
    }
    await context.close();
  }
  console.log(
    JSON.stringify({
      projects: total,
      runs: RUNS,
      firstDrawMedianMs: median(draws.map((d) => d.allAnsweredMs)),
      rowsMountedMedianMs: median(draws.map((d) => d.rowsMs)),
      firstDrawCpuMedianMs: Math.round(median(draws.map((d) => d.cpuMs))),
    }),
  );
  console.log(JSON.stringify({ steady }));
} finally {
  await browser?.close();
  await core.stop();
}
