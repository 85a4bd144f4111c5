// Layout benchmark: a 300-node, 600-edge topology laid out by the system map's worker in
// Chromium, under the shell's content-security policy, with the main thread watched meanwhile.
//
//   node bench/layout-bench.mjs [--nodes 300] [--edges 600] [--runs 3] [--webkit]
//                               [--variants '[{"name":"thorough-1","options":{"elk.layered.thoroughness":"1"}}]']
//
// Variants override the engine options of the map's request; they run in turn within each
// repetition, so a comparison sees the same machine load. "current" (the request as the map
// sends it) is measured first unless --no-current.
//
// Builds bench/layout-page with the UI's Vite, serves it with the policy header and drives
// Debian's Chromium through playwright-core (or, with --webkit, WebKitGTK's MiniBrowser through
// WebKitWebDriver under Xvfb; WebKit reports no long tasks, so only the timer gap is measured
// there). Prints one JSON line per run and a summary.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, openMiniBrowser } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '../ui');
const { build } = await import(pathToFileURL(path.join(uiRoot, 'node_modules/vite/dist/node/index.js')).href);

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const nodes = arg('nodes', 300);
const edges = arg('edges', 600);
const runs = arg('runs', 3);
const webkit = process.argv.includes('--webkit');
// --draw measures drawing the laid-out map instead, with and without visible-only drawing.
const draw = process.argv.includes('--draw');
const variantsArg = process.argv.indexOf('--variants');
// --no-current leaves the request as sent out, for sizes where it takes minutes.
const variants = [
  ...(process.argv.includes('--no-current') ? [] : [{ name: 'current', options: {} }]),
  ...(variantsArg > 0 ? JSON.parse(process.argv[variantsArg + 1]) : []),
];

// The shell's policy, so the worker is proven to load from our own origin under it.
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: blob:; connect-src 'self'";

const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra-layout-bench-'));
await build({
  // The UI's own build settings, so the worker and the canvas are bundled as the app bundles them.
  configFile: path.join(uiRoot, 'vite.config.ts'),
  root: path.join(here, 'layout-page'),
  base: '/',
  logLevel: 'warn',
  // The page lives outside ui/, so React is found in the UI's own node_modules.
  resolve: {
    alias: [
      { find: /^react\/jsx-runtime$/, replacement: path.join(uiRoot, 'node_modules/react/jsx-runtime.js') },
      { find: /^react-dom\/client$/, replacement: path.join(uiRoot, 'node_modules/react-dom/client.js') },
      { find: /^react-dom$/, replacement: path.join(uiRoot, 'node_modules/react-dom/index.js') },
      { find: /^react$/, replacement: path.join(uiRoot, 'node_modules/react/index.js') },
    ],
  },
  build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = http.createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://localhost');
  const file = path.join(outDir, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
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
const { port } = server.address();

/** One page to evaluate in: Chromium through playwright-core, or WebKitGTK through WebDriver. */
async function openChromium(url) {
  const browser = await launchChromium();
  const page = await browser.newPage();
  page.on('console', (m) => {
    if (/Content.Security.Policy|Refused/i.test(m.text())) violations.push(m.text());
    if (m.text().startsWith('long tasks at')) console.log(`  ${m.text()}`);
  });
  await page.goto(url);
  return {
    name: 'chromium',
    evaluate: (fn, args) => page.evaluate(fn, args),
    close: () => browser.close(),
  };
}

async function openWebKit(url) {
  const browser = await openMiniBrowser();
  await browser.goto(url);
  return { name: 'webkitgtk', evaluate: browser.evaluate, close: browser.close };
}

const violations = [];
const page = await (webkit ? openWebKit : openChromium)(`http://127.0.0.1:${port}/`);
try {
  for (let i = 0; i < 200 && (await page.evaluate(() => document.getElementById('state')?.textContent)) !== 'loaded'; i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  if (draw) {
    // The canvas's code and styles load and compile on the first draw; a small one first keeps
    // that out of whichever way is measured first.
    await page.evaluate(() => window.bench.drawBench(60, true, false));
    for (let i = 0; i < runs; i++) {
      // As the map draws (visible only, in slices), beside drawing in one go and drawing everything.
      const ways = [
        { visibleOnly: true, sliced: true },
        { visibleOnly: true, sliced: false },
        { visibleOnly: false, sliced: false },
      ];
      for (const { visibleOnly, sliced } of i % 2 ? ways.reverse() : ways) {
        const r = await page.evaluate((a) => window.bench.drawBench(a[0], a[1], a[2]), [nodes, visibleOnly, sliced]);
        if (r.error) throw new Error(r.error);
        const steps = r.zoomStepMs.map((x) => Math.round(x));
        console.log(
          `draw (${page.name}, ${visibleOnly ? 'visible only' : 'all nodes'}, ${sliced ? 'in slices' : 'in one go'}): ${nodes} nodes, first draw ${Math.round(r.firstDrawMs)} ms, ` +
            `all nodes drawn ${Math.round(r.completeMs)} ms (${r.nodesInPage} nodes in page; node ${r.nodeBox}; label ${r.labelBox}); longest main-thread task ${Math.round(r.longestTaskMs)} ms; ` +
            `longest timer gap ${Math.round(r.longestTimerGapMs)} ms; zoom steps ${steps.join(', ')} ms, median ${[...steps].sort((a, b) => a - b)[Math.floor(steps.length / 2)]} ms ` +
            `(${r.nodesInPageZoomed} nodes in page at ${r.viewport}); load ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`,
        );
      }
    }
    process.exitCode = 0;
  } else {
  const baseline = await page.evaluate(() => window.bench.idleBaseline(5000));
  console.log(JSON.stringify({ browser: page.name, idleBaseline5s: baseline, loadAverage: os.loadavg().map((x) => Math.round(x * 10) / 10) }));
  const spin = await page.evaluate(() => window.bench.spinBaseline(8000));
  console.log(JSON.stringify({ busyWorkerBaseline8s: spin }));
  const startMs = await page.evaluate(() => window.bench.workerStartMs());
  console.log(JSON.stringify({ workerStartMs: Math.round(startMs) }));
  // The engine's code is compiled on first use along each path; a quarter-size layout per
  // variant first keeps that cost out of whichever variant happens to run first.
  for (const variant of variants) {
    await page.evaluate(
      (a) => window.bench.runBench(a[0], a[1], a[2], a[3]),
      [Math.ceil(nodes / 4), Math.ceil(edges / 4), 1, variant.options],
    );
  }
  const results = new Map(variants.map((v) => [v.name, []]));
  for (let i = 0; i < runs; i++) {
    for (const variant of variants) {
      const r = await page.evaluate(
        (a) => window.bench.runBench(a[0], a[1], a[2], a[3]),
        [nodes, edges, 7 + i, variant.options],
      );
      if (r.error) throw new Error(r.error);
      results.get(variant.name).push(r);
      console.log(JSON.stringify({ variant: variant.name, ...Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Math.round(v * 10) / 10])) }));
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const [name, rs] of results) {
    console.log(
      `summary (${page.name}, ${name}): ${nodes} nodes / ${edges} edges, ${runs} runs: layout median ${Math.round(median(rs.map((r) => r.layoutMs)))} ms ` +
        `(max ${Math.round(Math.max(...rs.map((r) => r.layoutMs)))} ms); longest main-thread task ` +
        `${Math.round(Math.max(...rs.map((r) => r.longestTaskMs)))} ms; longest timer gap ` +
        `${Math.round(Math.max(...rs.map((r) => r.longestTimerGapMs)))} ms; second visit without layout ` +
        `${rs.some((r) => !Number.isFinite(r.secondVisitMs)) ? 'none (laid out again)' : `${Math.max(...rs.map((r) => r.secondVisitMs)).toFixed(1)} ms`}; width ${Math.round(median(rs.map((r) => r.width)))} px; crossings ${Math.round(median(rs.map((r) => r.crossings)))}; ` +
        `load ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}; CSP violations: ${violations.length}`,
    );
  }
  }
  if (violations.length) console.log(violations.join('\n'));
} finally {
  await page.close();
  server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
}
