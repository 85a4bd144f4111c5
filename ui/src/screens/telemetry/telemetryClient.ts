// Telemetry answers are read in a worker kept for the window's life: at a thousand services an
// answer is megabytes, and parsing and checking it here took the window half a second per poll.
// Where no worker can run (tests, a failed start), the same reading runs here instead.
import { CoreError } from '../../core/errors';
import { forgetRemoteCores } from '../../core/remoteCache';
import type { CoreConnection } from '../../core/types';
import {
  failureOf,
  readPacked,
  unpackSnapshot,
  type PackedFailure,
  type PackedSnapshot,
} from './packed';
import type { TelemetryAsk } from './telemetry.worker';
import type { TelemetrySnapshot } from './types';

type Reply = { id: number; packed: PackedSnapshot } | { id: number; failure: PackedFailure };

interface Pending {
  ask: TelemetryAsk;
  resolve: (packed: PackedSnapshot) => void;
  reject: (failure: PackedFailure) => void;
}

let worker: Worker | null | undefined;
const pending = new Map<number, Pending>();
let lastId = 0;

function start(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === 'undefined') return null;
  try {
    const w = new Worker(new URL('./telemetry.worker.ts', import.meta.url), { type: 'module' });
    w.onmessage = (event: MessageEvent<Reply>) => {
      const reply = event.data;
      const p = pending.get(reply.id);
      if (!p) return;
      pending.delete(reply.id);
      if ('packed' in reply) p.resolve(reply.packed);
      else p.reject(reply.failure);
    };
    // A worker that cannot start (or dies) is not a core failure: read here from then on.
    w.onerror = (event) => {
      event.preventDefault?.();
      w.terminate();
      worker = null;
      const waiting = [...pending.values()];
      pending.clear();
      for (const p of waiting) readHere(p.ask).then(p.resolve, p.reject);
    };
    worker = w;
  } catch {
    worker = null;
  }
  return worker;
}

function readHere(ask: TelemetryAsk): Promise<PackedSnapshot> {
  return readPacked(ask.path, ask.core).catch((err: unknown) => {
    throw failureOf(err);
  });
}

/** One telemetry answer of `path` from `core`, read and checked as any core answer is. */
export async function loadTelemetry(
  path: string,
  core: CoreConnection,
): Promise<TelemetrySnapshot> {
  // Only what a read needs crosses over: not the review token.
  const ask: TelemetryAsk = { id: ++lastId, path, core: { url: core.url, token: core.token } };
  const w = start();
  try {
    const packed = w
      ? await new Promise<PackedSnapshot>((resolve, reject) => {
          pending.set(ask.id, { ask, resolve, reject });
          w.postMessage(ask);
        })
      : await readHere(ask);
    return unpackSnapshot(packed);
  } catch (f) {
    const failure = f as PackedFailure;
    // The worker's own record of remote cores is not this window's: forget them here.
    if (failure.code === 'UNREACHABLE') forgetRemoteCores();
    throw new CoreError(failure.message, failure.status, failure.code);
  }
}
