// Write latency of an acknowledged change on the development core: the time from sending a change
// to its answer, which includes making the change durable on disk before answering.
//
//   node bench/devcore-write-latency.mjs [--sequential 200] [--parallel 8] [--concurrent 150] [--dir PATH] [--core MAIN_JS]
//
// Starts the built devcore (devcore/dist, or --core; run `npm run build` there first) on the demo world in a
// fresh data folder (under --dir when given, so the disk under test can be chosen), then times:
//   (a) settings changes (POST /api/settings) sent one after another;
//   (b) project creations (POST /api/projects) from --parallel clients at once, which the core
//       may write together: latency per request and changes per second.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));


function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const SEQUENTIAL = Number(arg('sequential', 200));
const PARALLEL = Number(arg('parallel', 8));
const CONCURRENT = Number(arg('concurrent', 150));
const MAIN_JS = path.resolve(arg('core', path.join(here, '../devcore/dist/src/main.js')));
const dir = fs.mkdtempSync(path.join(arg('dir', os.tmpdir()), 'devcore-bench-'));

const freePort = () =>
  new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });

const token = crypto.randomBytes(32).toString('hex');
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const env = { ...process.env, TOVRA_API_TOKEN: token, TOVRA_REVIEW_TOKEN: crypto.randomBytes(32).toString('hex'), TOVRA_TELEMETRY: 'off', DEVCORE_FAULTS: 'off' };
for (const k of Object.keys(env)) if (k.startsWith('DEVCORE_') && k !== 'DEVCORE_FAULTS') delete env[k];
const child = spawn(process.execPath, [MAIN_JS, '--port', String(port)], { cwd: dir, env, stdio: ['ignore', 'ignore', 'inherit'] });

async function send(method, p, body) {
  const res = await fetch(base + p, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${text}`);
}

function summary(ms) {
  const s = [...ms].sort((a, b) => a - b);
  const q = (f) => s[Math.min(s.length - 1, Math.floor(f * s.length))];
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  return `mean ${mean.toFixed(2)} ms, p50 ${q(0.5).toFixed(2)} ms, p95 ${q(0.95).toFixed(2)} ms, max ${s[s.length - 1].toFixed(2)} ms`;
}

try {
  for (let i = 0; ; i++) {
    const ok = await fetch(`${base}/api/health`).then((r) => r.ok, () => false);
    if (ok) break;
    if (i > 200) throw new Error('the devcore did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  const stateBytes = () => fs.statSync(path.join(dir, 'devcore-state.json')).size;
  await send('POST', '/api/settings', { poll_interval: 31 });
  await new Promise((r) => setTimeout(r, 200));

  const seq = [];
  for (let i = 0; i < SEQUENTIAL; i++) {
    const t = performance.now();
    await send('POST', '/api/settings', { poll_interval: 30 + (i % 2) });
    seq.push(performance.now() - t);
  }
  console.log(`state file: ${(stateBytes() / 1024).toFixed(0)} KiB on ${dir}`);
  console.log(`(a) POST /api/settings, one at a time, n=${SEQUENTIAL}: ${summary(seq)}`);

  const lat = [];
  let next = 0;
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: PARALLEL }, async () => {
      while (next < CONCURRENT) {
        const i = next++;
        const t = performance.now();
        await send('POST', '/api/projects', { project: { id: `bench-${i}`, name: `Bench ${i}`, domains: [`bench-${i}.example`] } });
        lat.push(performance.now() - t);
      }
    }),
  );
  const secs = (performance.now() - t0) / 1000;
  console.log(`(b) POST /api/projects, ${PARALLEL} clients, n=${CONCURRENT}: ${summary(lat)}; ${(CONCURRENT / secs).toFixed(0)} changes/s`);
  console.log(`state file after: ${(stateBytes() / 1024).toFixed(0)} KiB`);
} finally {
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  fs.rmSync(dir, { recursive: true, force: true });
}
