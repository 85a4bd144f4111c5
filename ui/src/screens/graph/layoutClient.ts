// The layout adapter the maps use: one worker per request, so a request that is no longer
// wanted (screen left, new snapshot, time limit) is stopped by terminating its worker.
import type { LayoutGraph, Positions } from './layout';
import type { LayoutAsk, LayoutReply } from './layoutProtocol';

/** Partitioned layouts of big graphs with long-range links can run for tens of seconds. */
export const LAYOUT_TIME_LIMIT_MS = 60_000;

export class LayoutCancelled extends Error {
  constructor() {
    super('Layout cancelled');
    this.name = 'LayoutCancelled';
  }
}

export function runLayout(
  graph: LayoutGraph,
  signal?: AbortSignal,
  timeLimitMs = LAYOUT_TIME_LIMIT_MS,
): Promise<Positions> {
  return new Promise<Positions>((resolve, reject) => {
    if (signal?.aborted) {
      reject(new LayoutCancelled());
      return;
    }
    let worker: Worker;
    try {
      worker = new Worker(new URL('./layout.worker.ts', import.meta.url), { type: 'module' });
    } catch (err) {
      reject(
        new Error(
          `The layout worker could not start: ${err instanceof Error ? err.message : String(err)}`,
        ),
      );
      return;
    }
    let settled = false;
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.terminate();
      outcome();
    };
    const onAbort = () => finish(() => reject(new LayoutCancelled()));
    const timer = setTimeout(
      () =>
        finish(() =>
          reject(
            new Error(`The layout took longer than ${Math.round(timeLimitMs / 1000)} seconds.`),
          ),
        ),
      timeLimitMs,
    );
    signal?.addEventListener('abort', onAbort);
    worker.onmessage = (event: MessageEvent<LayoutReply>) => {
      const answer = event.data;
      finish(() => (answer.ok ? resolve(answer.positions) : reject(new Error(answer.message))));
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      finish(() => reject(new Error(event.message || 'The layout worker failed.')));
    };
    const ask: LayoutAsk = { graph };
    worker.postMessage(ask);
  });
}
