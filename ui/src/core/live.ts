import * as v from 'valibot';
import {
  LiveEvent,
  MetricSample,
  type CoreConnection,
  type MetricsMessage,
  type ProjectScope,
} from './types';

export interface LiveHandlers {
  onMetrics(msg: MetricsMessage): void;
  onEvents(events: LiveEvent[]): void;
  onLive(live: boolean): void;
}

export const FIRST_RETRY_MS = 1000;
export const MAX_RETRY_MS = 30000;

/** The WebSocket address of a core's live events for one project parameter. */
export function liveAddress(core: CoreConnection, projectParam: string): string {
  const base = core.url || `${window.location.protocol}//${window.location.host}`;
  return (
    base.replace(/^http/, 'ws') +
    `/ws/events?token=${encodeURIComponent(core.token)}&project_id=${encodeURIComponent(projectParam)}`
  );
}

/** Keeps the items that fit `schema`: one bad event or sample must not cost the others. */
function fitting<S extends v.GenericSchema>(items: unknown, schema: S): v.InferOutput<S>[] {
  if (!Array.isArray(items)) return [];
  const out: v.InferOutput<S>[] = [];
  for (const item of items) {
    const r = v.safeParse(schema, item);
    if (r.success) out.push(r.output);
  }
  return out;
}

/**
 * Samples the window keeps at most. A message of a thousand services carries thousands; only the
 * newest this many can ever be drawn, so older ones are not checked either.
 */
export const MAX_SAMPLES = 2000;

/** The newest `MAX_SAMPLES` samples of a message that fit, in their order. */
function newestFitting(items: unknown): MetricSample[] {
  if (!Array.isArray(items)) return [];
  const out: MetricSample[] = [];
  for (let i = items.length - 1; i >= 0 && out.length < MAX_SAMPLES; i--) {
    const sample = plainSample(items[i]);
    if (sample) {
      out.push(sample);
      continue;
    }
    const r = v.safeParse(MetricSample, items[i]);
    if (r.success) out.push(r.output);
  }
  return out.reverse();
}

/**
 * The common well-formed sample, checked by hand: messages carry thousands, and the schema's
 * general path costs several times more each. Anything else goes through the schema.
 */
function plainSample(x: unknown): MetricSample | undefined {
  if (typeof x !== 'object' || x === null) return undefined;
  const { entity, metric, unit, value, ts } = x as Record<string, unknown>;
  if (typeof entity !== 'string' || typeof metric !== 'string') return undefined;
  if (unit !== undefined && unit !== null && typeof unit !== 'string') return undefined;
  if (!Number.isFinite(value) || !Number.isFinite(ts)) return undefined;
  return { entity, metric, unit: unit ?? undefined, value: value as number, ts: ts as number };
}

function ownProject(x: unknown): string | undefined {
  if (typeof x !== 'object' || x === null) return undefined;
  const p = (x as { project_id?: unknown }).project_id;
  if (p === undefined || p === null) return 'default';
  return typeof p === 'string' ? p : undefined;
}

/**
 * Hands the parts of one message that belong to `projectParam` to the handlers. Events and
 * samples are checked one by one; those that do not fit are dropped, the rest delivered.
 */
export function dispatchLiveMessage(
  text: string,
  projectParam: string,
  handlers: LiveHandlers,
): void {
  let msg: unknown;
  try {
    msg = JSON.parse(text);
  } catch {
    return;
  }
  if (typeof msg !== 'object' || msg === null || Array.isArray(msg)) return;
  const m = msg as { type?: unknown; samples?: unknown; events?: unknown };
  if (m.type === 'metrics' && ownProject(m) === projectParam) {
    const metrics: MetricsMessage = { type: 'metrics', samples: newestFitting(m.samples) };
    if (projectParam !== 'default') metrics.project_id = projectParam;
    handlers.onMetrics(metrics);
  }
  const events = Array.isArray(m.events) ? m.events : [];
  const mine = fitting(
    events.filter((e) => ownProject(e) === projectParam),
    LiveEvent,
  );
  if (mine.length > 0) handlers.onEvents(mine);
}

/**
 * Keeps one WebSocket open to the scope's core, reconnecting after 2, 4, 8, 16 and then every
 * 30 seconds. Returns the stop function.
 */
export function openLiveEvents(scope: ProjectScope, handlers: LiveHandlers): () => void {
  const address = liveAddress(scope.core, scope.projectParam);
  let stopped = false;
  let delay = FIRST_RETRY_MS;
  let socket: WebSocket | undefined;
  let retry: ReturnType<typeof setTimeout> | undefined;

  const safely = (fn: () => void) => {
    try {
      fn();
    } catch {
      // A failing handler must not take the stream down.
    }
  };

  const connect = () => {
    retry = undefined;
    let ws: WebSocket;
    try {
      ws = new WebSocket(address);
    } catch {
      scheduleRetry();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (stopped) return;
      delay = FIRST_RETRY_MS;
      safely(() => handlers.onLive(true));
    };
    ws.onmessage = (ev: MessageEvent) => {
      if (stopped || typeof ev.data !== 'string') return;
      safely(() => dispatchLiveMessage(ev.data as string, scope.projectParam, handlers));
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = undefined;
      safely(() => handlers.onLive(false));
      if (!stopped) scheduleRetry();
    };
  };

  const scheduleRetry = () => {
    delay = Math.min(delay * 2, MAX_RETRY_MS);
    retry = setTimeout(connect, delay);
  };

  connect();
  return () => {
    stopped = true;
    if (retry !== undefined) clearTimeout(retry);
    retry = undefined;
    const ws = socket;
    socket = undefined;
    if (ws) {
      ws.onopen = ws.onmessage = ws.onclose = null;
      ws.close();
    }
  };
}
