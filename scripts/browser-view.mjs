// Starts the development core for a browser and prints the address that opens the app in it.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dataHome = process.env.XDG_DATA_HOME || path.join(os.homedir(), '.local', 'share');
const dataDir = path.join(dataHome, 'com.halvik.tovra');
fs.mkdirSync(dataDir, { recursive: true });

const port = await new Promise((resolve, reject) => {
  const srv = net.createServer();
  srv.once('error', reject);
  srv.listen(0, '127.0.0.1', () => {
    const { port } = srv.address();
    srv.close(() => resolve(port));
  });
});
const token = randomBytes(32).toString('hex');
const review = randomBytes(32).toString('hex');
const env = { ...process.env, TOVRA_API_TOKEN: token, TOVRA_REVIEW_TOKEN: review, TOVRA_TELEMETRY: 'off' };
delete env.SENTRY_DSN;
const core = spawn(path.join(root, 'binaries/korun-server-x86_64-unknown-linux-gnu'), ['--port', String(port)], {
  cwd: dataDir,
  env,
  stdio: 'inherit',
});
core.on('exit', (code, signal) => {
  if (code) console.log(`The development core ended with status ${code}.`);
  process.exit(code ?? (signal ? 0 : 1));
});
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => core.kill('SIGTERM'));

// The address is given once it works: when the core answers its health check.
const base = `http://127.0.0.1:${port}`;
const deadline = Date.now() + 90_000;
for (;;) {
  const healthy = await fetch(`${base}/api/health`).then(
    (r) => r.ok,
    () => false,
  );
  if (healthy) break;
  if (Date.now() > deadline) {
    console.log('The development core did not become healthy within 90 seconds.');
    core.kill('SIGTERM');
    await new Promise(() => {}); // the core's exit ends this process
  }
  await new Promise((r) => setTimeout(r, 250));
}
console.log(`Open Tovra in a browser: ${base}/#tovra-token=${token}&tovra-review=${review}`);
