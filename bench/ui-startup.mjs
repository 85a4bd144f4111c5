#!/usr/bin/env node
// Web UI start-up: the compressed size of the main script and style sheet in ui/dist, and in
// Debian's Chromium the time from navigation to the first painted frame (the splash), to the
// first contentful paint and to the main frame over a devcore. Reports medians; asserts nothing.
//
//   cd devcore && npx tsc -p . && cd ../ui && npx vite build && cd .. && node bench/ui-startup.mjs [--runs 10]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { arg, launchChromium, median, startDevcore, uiDist } from './harness.mjs';

const runs = arg('runs', 10);

// ---- sizes ----
const html = fs.readFileSync(path.join(uiDist, 'index.html'), 'utf8');
const entry = (re) => {
  const m = html.match(re);
  if (!m) throw new Error(`not found in index.html: ${re}`);
  return path.join(uiDist, m[1]);
};
const sizes = (file) => {
  const raw = fs.readFileSync(file);
  return {
    file: path.relative(uiDist, file),
    raw: raw.length,
    gzip: zlib.gzipSync(raw, { level: 9 }).length,
    brotli: zlib.brotliCompressSync(raw, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } })
      .length,
  };
};
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
for (const s of [
  sizes(entry(/<script[^>]+src="\/([^"]+)"/)),
  sizes(entry(/<link rel="stylesheet"[^>]+href="\/([^"]+)"/)),
]) {
  console.log(`${s.file}: ${kb(s.raw)} raw, ${kb(s.gzip)} gzip, ${kb(s.brotli)} brotli`);
}

// ---- first frame ----
const core = await startDevcore({ serveUi: true, quiet: true });
const { url, token } = core;
const browser = await launchChromium();
try {
  const firstPaint = [];
  const fcp = [];
  const mainFrame = [];
  for (let i = 0; i < runs + 1; i += 1) {
    // A fresh context each run: nothing cached, like a first window.
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${url}/#tovra-token=${token}`);
    await page.waitForSelector('.sidebar');
    const t = await page.evaluate(() => {
      const paints = Object.fromEntries(
        performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]),
      );
      return {
        fp: paints['first-paint'],
        fcp: paints['first-contentful-paint'],
        now: performance.now(),
      };
    });
    const sidebarAt = await page.evaluate(
      () => performance.getEntriesByName('tovra-main-frame')[0]?.startTime ?? null,
    );
    if (i > 0) {
      // The first run warms the devcore and the disk cache; it is not counted.
      firstPaint.push(t.fp);
      fcp.push(t.fcp);
      mainFrame.push(sidebarAt ?? t.now);
    }
    await context.close();
  }
  console.log(`runs: ${runs}`);
  console.log(`first paint (splash):        median ${median(firstPaint).toFixed(0)} ms`);
  console.log(`first contentful paint:      median ${median(fcp).toFixed(0)} ms`);
  console.log(`main frame mounted:          median ${median(mainFrame).toFixed(0)} ms`);
} finally {
  await browser.close();
  await core.stop();
}
