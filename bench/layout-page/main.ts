// Runs the system map's layout request through the real worker adapter and watches the main
// thread meanwhile: long tasks (≥ 50 ms, reported by the browser) and the longest gap between
// back-to-back timer ticks (catches shorter stalls too). One adapter is kept for the page, as a
// screen keeps one; `fresh` starts a new one for a run, as a first visit does.
import { positionsOf } from '../../ui/src/screens/graph/layout';
import {
  LayoutCache,
  layoutCacheKey,
  layoutFingerprint,
} from '../../ui/src/screens/graph/layoutCache';
import { LayoutWorker } from '../../ui/src/screens/graph/layoutClient';
import { mapLayoutOf } from '../../ui/src/screens/system-map/topology';
import { syntheticTopology } from '../layout-topology';
import { watchMainThread } from './watch';

export interface BenchResult {
  nodes: number;
  edges: number;
  buildRequestMs: number;
  layoutMs: number;
  placed: number;
  longestTaskMs: number;
  longTasks: number;
  longestTimerGapMs: number;
  /** When the longest gap ended, from the run's start: tells the request's sending from the answer's arrival. */
  longestGapEndMs: number;
  width: number;
  /**
   * A second visit to the same map: the request's key built again and the kept positions found,
   * as the map does before it would ask the engine. NaN when the engine would have been asked.
   */
  secondVisitMs: number;
  /** Crossings of the links drawn as straight lines from right side to left side: the quality. */
  crossings: number;
}

type Segment = [number, number, number, number];

function crossingsOf(segments: Segment[]): number {
  const side = (ax: number, ay: number, bx: number, by: number, cx: number, cy: number) =>
    Math.sign((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
  let count = 0;
  for (let i = 0; i < segments.length; i++) {
    const [a, b, c, d] = segments[i]!;
    for (let j = i + 1; j < segments.length; j++) {
      const [e, f, g, h] = segments[j]!;
      // Links sharing an end meet there; that is no crossing.
      if (
        (a === e && b === f) ||
        (c === g && d === h) ||
        (a === g && b === h) ||
        (c === e && d === f)
      )
        continue;
      if (
        side(a, b, c, d, e, f) * side(a, b, c, d, g, h) < 0 &&
        side(e, f, g, h, a, b) * side(e, f, g, h, c, d) < 0
      )
        count++;
    }
  }
  return count;
}

let kept = new LayoutWorker(300_000);

/**
 * Lays out one synthetic topology. `options` override the request's engine options (to compare
 * effort settings); `fresh` pays the engine's start inside the run.
 */
async function runBench(
  nodeCount: number,
  edgeCount: number,
  seed: number,
  options: Record<string, string> = {},
  fresh = false,
): Promise<BenchResult> {
  const snapshot = syntheticTopology(nodeCount, edgeCount, seed);
  const b0 = performance.now();
  const request = mapLayoutOf(snapshot);
  const graph = { ...request, layoutOptions: { ...request.layoutOptions, ...options } };
  const buildRequestMs = performance.now() - b0;
  if (fresh) {
    kept.dispose();
    kept = new LayoutWorker(300_000);
  }
  const run = await watchMainThread(() => kept.run(graph));
  const session = new LayoutCache(20);
  session.set(layoutCacheKey('bench', '1', layoutFingerprint(graph)), run.value);
  // The revisit's request is rebuilt from the data, as a screen's is.
  const again = mapLayoutOf(snapshot);
  const v0 = performance.now();
  const found = session.get(
    layoutCacheKey(
      'bench',
      '1',
      layoutFingerprint({ ...again, layoutOptions: graph.layoutOptions }),
    ),
  );
  const secondVisitMs = found === run.value ? performance.now() - v0 : Number.NaN;
  const xs = Object.values(run.value).map((p) => p.x);
  const at = run.value;
  const segments: Segment[] = graph.edges.map((e) => {
    const s = at[e.sources[0]!]!;
    const t = at[e.targets[0]!]!;
    return [s.x + 220, s.y + 38, t.x, t.y + 38];
  });
  return {
    nodes: graph.children.length,
    edges: graph.edges.length,
    buildRequestMs,
    layoutMs: run.ms,
    placed: Object.keys(run.value).length,
    longestTaskMs: run.longest,
    longTasks: run.count,
    longestTimerGapMs: run.gap,
    longestGapEndMs: run.gapEnd,
    secondVisitMs,
    width: xs.length ? Math.max(...xs) - Math.min(...xs) : 0,
    crossings: crossingsOf(segments),
  };
}

// Worker start alone (engine script load and compile): a one-node layout.
async function workerStartMs(): Promise<number> {
  const t0 = performance.now();
  positionsOf({ children: [] });
  kept.dispose();
  kept = new LayoutWorker(300_000);
  await kept.run({
    id: 'root',
    layoutOptions: {},
    children: [{ id: 'a', width: 1, height: 1 }],
    edges: [],
  });
  return performance.now() - t0;
}

// The same watch over an idle stretch: the noise floor of a busy machine, to read the above against.
async function idleBaseline(
  ms: number,
): Promise<{ longestTaskMs: number; longTasks: number; longestTimerGapMs: number }> {
  const run = await watchMainThread(() => new Promise((r) => setTimeout(r, ms)));
  return { longestTaskMs: run.longest, longTasks: run.count, longestTimerGapMs: run.gap };
}

// The same watch while a plain worker spins on one core: what any busy worker costs the main
// thread on this machine.
async function spinBaseline(
  ms: number,
): Promise<{ longestTaskMs: number; longTasks: number; longestTimerGapMs: number }> {
  const run = await watchMainThread(
    () =>
      new Promise<void>((resolve) => {
        const worker = new Worker(new URL('./spin.worker.ts', import.meta.url), { type: 'module' });
        worker.onmessage = () => {
          worker.terminate();
          resolve();
        };
        worker.postMessage(ms);
      }),
  );
  return { longestTaskMs: run.longest, longTasks: run.count, longestTimerGapMs: run.gap };
}

// Drawing loads React and the canvas only when asked, so the layout runs see none of it.
const drawBench = async (nodes: number, visibleOnly: boolean, sliced: boolean) =>
  (await import('./draw')).drawBench(nodes, visibleOnly, sliced);

(window as unknown as { bench: unknown }).bench = {
  runBench,
  workerStartMs,
  idleBaseline,
  spinBaseline,
  drawBench,
};
document.getElementById('state')!.textContent = 'loaded';
