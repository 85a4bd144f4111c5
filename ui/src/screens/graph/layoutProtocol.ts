import type { LayoutGraph, Positions } from './layout';

/** Message to the layout worker; `id` pairs it with its answer. */
export interface LayoutAsk {
  id: number;
  graph: LayoutGraph;
}

/** The worker's one answer per ask. */
export type LayoutReply =
  { id: number; ok: true; positions: Positions } | { id: number; ok: false; message: string };

/** Text of whatever the engine threw (it may throw plain objects or Java-style exceptions). */
export function failureText(err: unknown): string {
  if (err instanceof Error && err.message) return err.message;
  if (typeof err === 'string' && err) return err;
  if (err && typeof err === 'object') {
    const o = err as Record<string, unknown>;
    for (const key of ['message', 'g', 'detailMessage']) {
      if (typeof o[key] === 'string' && o[key]) return o[key] as string;
    }
  }
  return 'The layout engine failed.';
}
