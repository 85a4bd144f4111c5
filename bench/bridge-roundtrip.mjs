#!/usr/bin/env node
// Bridge round trip in the real shell window: how long a page's window.__TOVRA__.invoke takes
// from call to settled promise, for a refused call (checks only), a UI-thread command that reads
// the settings file (`telemetry`) and a worker command that hops back to the UI thread
// (`core_connection`, after the core is up). Needs a display and a built shell.
//
//   xvfb-run -a node bench/bridge-roundtrip.mjs [--shell build/tovra] [--calls 1000]
import { resolve } from 'node:path';

import { hasDisplay, launchShell, option, repoRoot } from '../shell/tests/e2e/webdriver.mjs';

const shellBinary = resolve(repoRoot, option('shell', 'build/tovra'));
const calls = Number(option('calls', '1000'));

if (!hasDisplay()) {
  console.error('bridge-roundtrip: needs a display (try xvfb-run -a)');
  process.exit(2);
}

const shell = await launchShell({ shellBinary, repoRoot });
try {
  const first = await shell.invoke('core_connection');
  if (first.error) throw new Error(`the core did not start: ${first.error}`);

  const results = {};
  for (const [label, command, args] of [
    ['refused (unknown command)', 'no_such_command', null],
    ['telemetry (UI thread)', 'telemetry', null],
    ['core_connection (worker and back)', 'core_connection', null],
  ]) {
    // Timed inside the page, so WebDriver's own overhead is not counted.
    results[label] = await shell.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [command, args, calls] = arguments;
       (async () => {
         // The page's clock is coarse (1 ms), so the mean comes from the whole sequential run.
         let max = 0;
         const start = performance.now();
         for (let i = 0; i < calls; i++) {
           const t0 = performance.now();
           await window.__TOVRA__.invoke(command, args ?? undefined).catch(() => {});
           max = Math.max(max, performance.now() - t0);
         }
         done({ calls, meanMs: (performance.now() - start) / calls, maxMs: max });
       })();`,
      [command, args, calls],
    );
  }
  for (const [label, r] of Object.entries(results)) {
    console.log(
      `${label.padEnd(36)} mean ${r.meanMs.toFixed(3)} ms  max ${r.maxMs.toFixed(0)} ms  (${r.calls} calls)`,
    );
  }
} finally {
  await shell.close();
}
