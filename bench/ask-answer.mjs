// Answer benchmark: an Ask answer of 20 KB with 40 citations, parsed and drawn by the real
// answer view with the real style sheets, in Chromium (or WebKitGTK with --webkit).
//
//   node bench/ask-answer.mjs [--bytes 20000] [--cites 40] [--runs 50] [--webkit]
//
// Times, per answer: the parse alone, and parse + React commit + style and layout (a forced
// layout right after a synchronous render). Goal: under 16 ms, one frame.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '../ui');
const fromUi = (p) => pathToFileURL(path.join(uiRoot, 'node_modules', p)).href;
const { build } = await import(fromUi('vite/dist/node/index.js'));
const { chromium } = await import(fromUi('playwright-core/index.mjs'));

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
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
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage();
  await page.goto(url);
  return {
    name: 'chromium',
    evaluate: (fn, a) => page.evaluate(fn, a),
    close: () => browser.close(),
  };
}

async function openWebKit(url) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const driver = spawn('xvfb-run', ['-a', '/usr/bin/WebKitWebDriver', `--port=${port}`], {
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
      if (i > 100) throw new Error('WebKitWebDriver did not start');
      await new Promise((r) => setTimeout(r, 100));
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
  await call('POST', '/url', { url });
  return {
    name: 'webkitgtk',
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
  console.log(
    JSON.stringify({
      browser: page.name,
      ...result,
      loadAverage: os.loadavg().map((x) => Math.round(x * 10) / 10),
    }),
  );
} finally {
  await page.close();
  server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
}
