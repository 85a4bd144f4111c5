// The layout adapter the maps use: one worker kept for the life of a screen, so the engine's
// start (loading and compiling its script) is paid once, not once per layout. The engine cannot
// be interrupted, so a request that is no longer wanted while it runs (screen left, new graph,
// time limit) ends that worker; the next request starts a fresh one.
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

/** What the adapter needs of a worker; tests hand in a fake. */
export interface WorkerLike {
  onmessage: ((event: MessageEvent<LayoutReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: LayoutAsk): void;
  terminate(): void;
}

function moduleWorker(): WorkerLike {
  return new Worker(new URL('./layout.worker.ts', import.meta.url), {
    type: 'module',
  }) as unknown as WorkerLike;
}

interface Running {
  id: number;
  resolve: (positions: Positions) => void;
  reject: (err: Error) => void;
  timer: ReturnType<typeof setTimeout>;
  signal?: AbortSignal;
  onAbort: () => void;
}

export class LayoutWorker {
  private worker: WorkerLike | null = null;
  private running: Running | null = null;
  private lastId = 0;
  private disposed = false;

  constructor(
    private readonly timeLimitMs = LAYOUT_TIME_LIMIT_MS,
    private readonly create: () => WorkerLike = moduleWorker,
  ) {}

  /** Starts the engine ahead of the first request, so its start overlaps the data's arrival. */
  warm(): void {
    if (this.disposed || this.worker) return;
    try {
      this.start();
    } catch {
      // The request that needs the worker reports the failure.
    }
  }

  /**
   * Lays the graph out. One request at a time: a new one supersedes a running one, which
   * rejects with LayoutCancelled.
   */
  run(graph: LayoutGraph, signal?: AbortSignal): Promise<Positions> {
    return new Promise<Positions>((resolve, reject) => {
      if (this.disposed || signal?.aborted) {
        reject(new LayoutCancelled());
        return;
      }
      if (this.running) this.stop(new LayoutCancelled());
      let worker: WorkerLike;
      try {
        worker = this.worker ?? this.start();
      } catch (err) {
        reject(
          new Error(
            `The layout worker could not start: ${err instanceof Error ? err.message : String(err)}`,
          ),
        );
        return;
      }
      const id = ++this.lastId;
      const onAbort = () => this.stop(new LayoutCancelled());
      const timer = setTimeout(
        () =>
          this.stop(
            new Error(
              `The layout took longer than ${Math.round(this.timeLimitMs / 1000)} seconds.`,
            ),
          ),
        this.timeLimitMs,
      );
      this.running = { id, resolve, reject, timer, signal, onAbort };
      signal?.addEventListener('abort', onAbort);
      worker.postMessage({ id, graph });
    });
  }

  /** Ends the worker and any running request; the adapter accepts no more requests. */
  dispose(): void {
    this.disposed = true;
    this.stop(new LayoutCancelled());
    this.worker?.terminate();
    this.worker = null;
  }

  private start(): WorkerLike {
    const worker = this.create();
    worker.onmessage = (event) => {
      const answer = event.data;
      const running = this.running;
      if (!running || answer.id !== running.id) return;
      this.settle();
      if (answer.ok) running.resolve(answer.positions);
      else running.reject(new Error(answer.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      // A worker whose script failed is of no further use.
      this.discard();
      this.fail(new Error(event.message || 'The layout worker failed.'));
    };
    this.worker = worker;
    return worker;
  }

  /** Rejects the running request and ends its worker, which cannot be interrupted otherwise. */
  private stop(err: Error): void {
    if (!this.running) return;
    this.discard();
    this.fail(err);
  }

  private fail(err: Error): void {
    const running = this.running;
    if (!running) return;
    this.settle();
    running.reject(err);
  }

  private settle(): void {
    const running = this.running;
    if (!running) return;
    clearTimeout(running.timer);
    running.signal?.removeEventListener('abort', running.onAbort);
    this.running = null;
  }

  private discard(): void {
    this.worker?.terminate();
    this.worker = null;
  }
}
