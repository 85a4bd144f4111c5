// Watches the main thread while some work runs: long tasks (≥ 50 ms, reported by the browser)
// and the longest gap between back-to-back timer ticks (catches shorter stalls too, and is the
// only measure in WebKit, which reports no long tasks).
export async function watchMainThread<T>(
  work: () => Promise<T>,
): Promise<{ value: T; ms: number; longest: number; count: number; gap: number; gapEnd: number }> {
  const tasks: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      tasks.push(entry.duration);
      at.push(Math.round(entry.startTime - t0));
    }
  });
  // WebKit has no long-task entries; there the timer gap below is the only measure.
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask'))
    observer.observe({ type: 'longtask' });
  const at: number[] = [];
  const t0 = performance.now();
  let gap = 0;
  let gapEnd = 0;
  let last = performance.now();
  let running = true;
  const channel = new MessageChannel();
  // MessageChannel ticks are not clamped like nested timers, so gaps measure real stalls.
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > gap) {
      gap = now - last;
      gapEnd = now - t0;
    }
    last = now;
    if (running) setTimeout(() => channel.port2.postMessage(0), 1);
  };
  channel.port2.postMessage(0);
  const value = await work();
  const ms = performance.now() - t0;
  running = false;
  await new Promise((r) => setTimeout(r, 100));
  observer.disconnect();
  channel.port1.close();
  if (at.length) console.log(`long tasks at ${at.join(', ')} ms of ${Math.round(ms)} ms`);
  return {
    value,
    ms,
    longest: tasks.length ? Math.max(...tasks) : 0,
    count: tasks.length,
    gap,
    gapEnd,
  };
}
