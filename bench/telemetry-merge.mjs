// Telemetry merge benchmark: one live "metrics" message merged into a 50-service snapshot while
// the main frame holds its full 2000-sample buffer, then the services view redrawn in jsdom.
//
//   node bench/telemetry-merge.mjs [--services 50] [--buffer 2000] [--messages 300]
//
// Bundles bench/telemetry-merge.entry.tsx (the real merge and view) with the UI's Vite, then
// times (a) the merge alone and (b) merge plus a synchronous React redraw, per message.
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '../ui');
const fromUi = (p) => pathToFileURL(path.join(uiRoot, 'node_modules', p)).href;

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const SERVICES = arg('services', 50);
const BUFFER = arg('buffer', 2000);
const MESSAGES = arg('messages', 300);
const POINTS = 240;

// A DOM before React loads.
const { JSDOM } = await import(fromUi('jsdom/lib/api.js'));
const dom = new JSDOM('<!doctype html><div id="root"></div>', { pretendToBeVisual: true });
for (const k of ['window', 'document', 'navigator', 'HTMLElement', 'Node', 'MutationObserver', 'getComputedStyle']) {
  Object.defineProperty(globalThis, k, { value: k === 'window' ? dom.window : dom.window[k], configurable: true, writable: true });
}
globalThis.IS_REACT_ACT_ENVIRONMENT = false;

// Bundle the entry next to the UI's node_modules so React resolves from there.
const outDir = path.join(uiRoot, 'node_modules', '.tovra-bench');
const { build } = await import(fromUi('vite/dist/node/index.js'));
await build({
  root: uiRoot,
  configFile: path.join(uiRoot, 'vite.config.ts'),
  logLevel: 'warn',
  build: {
    ssr: path.join(here, 'telemetry-merge.entry.tsx'),
    outDir,
    emptyOutDir: true,
    // React stays external and resolves from the UI's node_modules at run time.
    rollupOptions: { external: [/^react(-dom)?(\/.*)?$/], output: { entryFileNames: 'telemetry-merge.entry.mjs' } },
  },
});
const { mergeTelemetry, mountView, parseSnapshot } = await import(pathToFileURL(path.join(outDir, 'telemetry-merge.entry.mjs')).href);

// The snapshot: 50 ping services with full series, taken at t0.
const t0 = 1_700_000_000;
const series = (base, unit) => {
  const points = Array.from({ length: POINTS }, (_, i) => [t0 - (POINTS - i) * 15, base + Math.sin(i / 7) * base * 0.1]);
  return { unit, last: points[POINTS - 1][1], points };
};
const snapshot = {
  updated_at: t0,
  services: Array.from({ length: SERVICES }, (_, i) => ({
    entity: `ping:svc-${i}`,
    name: `svc-${i}.example`,
    connector: 'probe',
    kind: 'http',
    widget: 'ping',
    status: i % 10 === 0 ? 'warning' : 'ok',
    incident: '',
    availability: 99.9,
    metrics: {
      up: series(1, ''),
      latency_ms: series(100 + i, 'ms'),
      status_code: series(200, ''),
      uptime_24h: series(99.9, '%'),
    },
  })),
};

// Parsed once, as the poll does; the merge and the view then run on every message.
const parsed = parseSnapshot(snapshot);

// Live messages: one latency sample per service, every 2 s, all newer than the snapshot.
let clock = t0;
const message = () => {
  clock += 2;
  return snapshot.services.map((s, i) => ({ entity: s.entity, metric: 'latency_ms', unit: 'ms', value: 100 + i + Math.random() * 20, ts: clock }));
};
let buffer = [];
while (buffer.length < BUFFER) buffer = buffer.concat(message());
buffer = buffer.slice(-BUFFER);

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { mean: +(xs.reduce((a, b) => a + b, 0) / xs.length).toFixed(3), p50: +q(0.5).toFixed(3), p95: +q(0.95).toFixed(3), max: +s[s.length - 1].toFixed(3) };
};

// (a) merge alone.
const mergeTimes = [];
for (let m = 0; m < MESSAGES; m++) {
  buffer = buffer.concat(message()).slice(-BUFFER);
  const start = performance.now();
  const merged = mergeTelemetry(parsed, buffer);
  mergeTimes.push(performance.now() - start);
  if (merged.length !== SERVICES) throw new Error('merge lost services');
}

// (b) merge and redraw.
const view = mountView(document.getElementById('root'), parsed);
view.update(buffer); // first mount is not a per-message cost
const renderTimes = [];
for (let m = 0; m < MESSAGES; m++) {
  buffer = buffer.concat(message()).slice(-BUFFER);
  const start = performance.now();
  view.update(buffer);
  renderTimes.push(performance.now() - start);
}
const cards = document.querySelectorAll('article.tm-card').length;
view.unmount();
if (cards !== SERVICES) throw new Error(`expected ${SERVICES} cards, saw ${cards}`);
fs.rmSync(outDir, { recursive: true, force: true });

console.log(JSON.stringify({ services: SERVICES, buffered_samples: BUFFER, points_per_series: POINTS, messages: MESSAGES, merge_ms: stats(mergeTimes), merge_and_render_ms: stats(renderTimes) }));
