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
core.on('exit', (code) => process.exit(code ?? 1));
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => core.kill('SIGTERM'));
console.log(`\nTovra (development core) is running. Open this address in a browser:\n\n  http://127.0.0.1:${port}/#tovra-token=${token}&tovra-review=${review}\n`);
