import { corsFor } from './origins.js';
import type { Req } from './router.js';

/**
 * A streamed answer: messages written as "data: " + JSON + blank line, one at a time, as the
 * work behind them happens. Everything stops as soon as the client goes away: `send` becomes a
 * no-op, `pause` rejects and its timer is cleared, so an abandoned stream leaves nothing running.
 */
export class EventStream {
  private closed = false;

  constructor(
    private readonly req: Req,
    /** Simulated processes run this many times faster. */
    private readonly speed: number,
  ) {
    req.res.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-cache',
      'X-Accel-Buffering': 'no',
      // The server adds CORS headers to JSON replies; a stream writes its own head.
      ...corsFor(req.headers.origin),
    });
    // Headers go out at once so the client sees the stream open before the first message.
    req.res.flushHeaders();
    req.signal.addEventListener('abort', () => (this.closed = true), { once: true });
  }

  /** True once the client left or the stream was ended. */
  get done(): boolean {
    return this.closed || this.req.signal.aborted;
  }

  get signal(): AbortSignal {
    return this.req.signal;
  }

  send(message: Record<string, unknown>): void {
    if (this.done) return;
    this.req.res.write(frame(message));
  }

  /** Waits `ms` of demo time (divided by the speed); rejects with `StreamGone` if the client leaves. */
  pause(ms: number): Promise<void> {
    return sleep(ms / this.speed, this.req.signal);
  }

  end(): void {
    if (this.closed) return;
    this.closed = true;
    if (!this.req.res.writableEnded) this.req.res.end();
  }
}

/** One message of a streamed answer. */
export function frame(message: Record<string, unknown>): string {
  return `data: ${JSON.stringify(message)}\n\n`;
}

/** Thrown out of a pause when the client went away; stream handlers let it end their work quietly. */
export class StreamGone extends Error {
  constructor() {
    super('The client went away.');
  }
}

export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new StreamGone());
    const onAbort = () => {
      clearTimeout(timer);
      reject(new StreamGone());
    };
    const timer = setTimeout(
      () => {
        signal?.removeEventListener('abort', onAbort);
        resolve();
      },
      Math.max(0, ms),
    );
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
