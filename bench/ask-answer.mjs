// Answer benchmark: an Ask answer of 20 KB with 40 citations, parsed and drawn by the real
// answer view with the real style sheets, in Chromium (or WebKitGTK with --webkit).
//
//   node bench/ask-answer.mjs [--bytes 20000] [--cites 40] [--runs 50] [--webkit]
//
// Times, per answer: the parse alone, and parse + React commit + style and layout (a forced
// layout right after a synchronous render). Goal: under 16 ms, one frame.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { arg, fromUi, launchChromium, openMiniBrowser, uiRoot } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { build } = await import(fromUi('vite/dist/node/index.js'));

const params = { bytes: arg('bytes', 20_000), cites: arg('cites', 40), runs: arg('runs', 50) };
const webkit = process.argv.includes('--webkit');

const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra-ask-bench-'));
await build({
  configFile: path.join(uiRoot, 'vite.config.ts'),
  root: path.join(here, 'ask-page'),
  base: '/',
  logLevel: 'warn',
  // The page lives outside ui/, so React is found in the UI's own node_modules.
  resolve: {
    alias: {
      react: path.join(uiRoot, 'node_modules/react'),
      'react-dom': path.join(uiRoot, 'node_modules/react-dom'),
    },
  },
  build: { outDir, emptyOutDir: true },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = http.createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://localhost');
  const file = path.join(
    outDir,
    url.pathname === '/' ? 'index.html' : path.normalize(url.pathname),
  );
  if (!file.startsWith(outDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${server.address().port}/`;

async function openChromium(url) {
  const browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(url);
  return {
    name: 'chromium',
    evaluate: (fn, a) => page.evaluate(fn, a),
    close: () => browser.close(),
    /**
     * Main-thread CPU time of each answer, from a trace: the thread time of the task that holds
     * the answer's mark, and of the style and layout inside it. A busy machine stretches wall
     * time; this stays what the work costs.
     */
    async cpuTimes(p, runs) {
      await browser.startTracing(page, {
        categories: [
          'toplevel',
          'blink.user_timing',
          'devtools.timeline',
          'disabled-by-default-devtools.timeline',
        ],
      });
      for (let i = 0; i < runs; i++) {
        await page.evaluate((a) => window.bench.prepare(a[0], a[1]), [1000 + i, p]);
        await page.evaluate((a) => window.bench.one(a[0], a[1]), [1000 + i, p]);
      }
      const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
      await page.evaluate(() => window.bench.cleanup());
      const complete = events.filter((e) => e.ph === 'X' && typeof e.tdur === 'number');
      const out = [];
      for (let i = 0; i < runs; i++) {
        const mark = events.find((e) => e.name === `ask-answer-${1000 + i}`);
        if (!mark) throw new Error(`no mark for answer ${i} in the trace`);
        const sameThread = (e) => e.pid === mark.pid && e.tid === mark.tid;
        const task = complete
          .filter((e) => e.name === 'RunTask' && sameThread(e))
          .filter((e) => e.ts <= mark.ts && mark.ts <= e.ts + e.dur)
          .sort((a, b) => a.dur - b.dur)[0];
        if (!task) throw new Error(`no task around answer ${i}`);
        const inside = complete.filter(
          (e) => sameThread(e) && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur,
        );
        const styleLayout = inside
          .filter((e) => e.name === 'UpdateLayoutTree' || e.name === 'Layout')
          .reduce((n, e) => n + e.tdur, 0);
        out.push({ cpu: task.tdur / 1000, styleLayout: styleLayout / 1000 });
      }
      return out;
    },
  };
}

async function openWebKit(url) {
  const mb = await openMiniBrowser();
  await mb.goto(url);
  const evaluate = mb.evaluate;
  return {
    name: 'webkitgtk',
    /**
     * CPU time of the web process's main thread per answer, read from /proc around a batch
     * (with the rendering update after it), so a busy machine does not stretch it.
     */
    async cpuTimes(p, runs) {
      const web = descendants(mb.driverPid).find((pid) => /^WebKitWebProc/.test(commOf(pid)));
      if (!web) throw new Error('no WebKitWebProcess under the driver');
      for (let i = 0; i < runs; i++)
        await evaluate((a) => window.bench.prepare(a[0], a[1]), [1000 + i, p]);
      const before = threadCpuMs(web);
      await evaluate((a) => window.bench.many(a[0], a[1], a[2]), [1000, runs, p]);
      const spent = threadCpuMs(web) - before;
      await evaluate(() => window.bench.cleanup());
      return Array.from({ length: runs }, () => ({ cpu: spent / runs, styleLayout: NaN }));
    },
    evaluate,
    close: mb.close,
  };
}

/** Process ids below `root`, from /proc. */
function descendants(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(name)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    for (const c of children.get(queue.shift()) ?? []) {
      out.push(c);
      queue.push(c);
    }
  }
  return out;
}

const commOf = (pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();

/** User plus system CPU time of a process's main thread, in milliseconds. */
function threadCpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // utime and stime are fields 14 and 15 of the whole line, in clock ticks of 10 ms.
  return (Number(f[11]) + Number(f[12])) * 10;
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  const r = (x) => Math.round(x * 100) / 100;
  return { median: r(q(0.5)), p95: r(q(0.95)), max: r(s[s.length - 1]) };
};

const page = await (webkit ? openWebKit : openChromium)(pageUrl);
try {
  for (
    let i = 0;
    i < 200 &&
    (await page.evaluate(() => document.getElementById('state')?.textContent)) !== 'loaded';
    i++
  ) {
    await new Promise((r) => setTimeout(r, 100));
  }
  const result = await page.evaluate((p) => window.bench.run(p), params);
  if (result.error) throw new Error(result.error);
  const load = os.loadavg().map((x) => Math.round(x * 10) / 10);
  console.log(JSON.stringify({ browser: page.name, wall: result, loadAverage: load }));
  let figure = `wall median ${result.parseRenderLayoutMs.median} ms (cpu check ${result.cpuCheckMs} ms)`;
  if (page.cpuTimes) {
    const cpu = await page.cpuTimes({ bytes: params.bytes, cites: params.cites }, params.runs);
    const total = stats(cpu.map((c) => c.cpu));
    const styleLayout = stats(cpu.map((c) => c.styleLayout));
    // WebKit's figure is the batch's mean: every answer carries the same value.
    console.log(
      JSON.stringify({
        browser: page.name,
        mainThreadCpuMs: total,
        styleAndLayoutCpuMs: styleLayout,
      }),
    );
    figure = `main-thread CPU median ${total.median} ms (p95 ${total.p95}), ${figure}`;
  }
  console.log(
    `summary (${page.name}): ${params.bytes} B, ${params.cites} citations, parse + draw + layout: ` +
      `${figure}; goal < 16 ms; load ${load[0]}`,
  );
} finally {
  await page.close();
  server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
}
