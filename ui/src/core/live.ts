import type { CoreConnection, LiveEvent, MetricsMessage, ProjectScope } from './types';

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

/** Hands the parts of one message that belong to `projectParam` to the handlers. */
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
  if (typeof msg !== 'object' || msg === null) return;
  const m = msg as MetricsMessage & { events?: unknown };
  if (m.type === 'metrics' && (m.project_id ?? 'default') === projectParam) handlers.onMetrics(m);
  const events = Array.isArray(m.events) ? (m.events as LiveEvent[]) : [];
  const mine = events.filter(
    (e) => typeof e === 'object' && e !== null && (e.project_id ?? 'default') === projectParam,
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
