import { useEffect, useMemo, useState } from 'react';
import { useScope } from '../../core/scopeContext';
import type { ProjectScope } from '../../core/types';
import type { LayoutGraph, Positions } from './layout';
import { LayoutWorker, LayoutCancelled } from './layoutClient';
import { layoutCacheKey, layoutFingerprint, sessionLayouts, type LayoutCache } from './layoutCache';

export interface GraphLayoutState {
  /**
   * Positions to draw: those of the current graph, or while it is being laid out, those of the
   * last layout made for the same project. Null until there are any. Nodes without a position
   * are new since that layout and wait for the running one.
   */
  positions: Positions | null;
  /** Failure of the layout of the current graph; cleared when the graph changes. */
  error: string | null;
  /** Number of nodes being laid out; 0 when no layout runs. */
  layingOut: number;
}

/** Identifies the project scope in layout keys: the core that serves it and the project. */
export function scopeKey(scope: ProjectScope | undefined): string {
  return scope ? `${scope.core.url} ${scope.projectParam}` : '';
}

/**
 * One layout worker for the life of the calling screen, ended when it goes. With `warm`, the
 * engine starts at once unless this project's maps are already laid out in this session.
 */
export function useLayoutWorker(warm = false): LayoutWorker {
  const [worker] = useState(() => new LayoutWorker());
  const scope = scopeKey(useScope());
  useEffect(() => {
    if (warm && !sessionLayouts.hasScope(scope)) worker.warm();
  }, [worker, warm, scope]);
  useEffect(() => () => worker.dispose(), [worker]);
  return worker;
}

interface Laid {
  key: string;
  scope: string;
  positions: Positions;
}

/**
 * Lays `request` out whenever its content or `version` changes (never on other renders; callers
 * memoise the request on their data). A layout made before in this session for the same
 * project, version and request is reused without asking the engine. A result for an older
 * request, or one that arrives after the screen is gone, is dropped. A null request asks for
 * nothing.
 */
export function useGraphLayout(
  request: LayoutGraph | null,
  worker: LayoutWorker,
  version = '',
  cache: LayoutCache = sessionLayouts,
): GraphLayoutState {
  const scope = scopeKey(useScope());
  const key = useMemo(
    () => (request ? layoutCacheKey(scope, version, layoutFingerprint(request)) : null),
    [request, scope, version],
  );
  const cached = useMemo(() => (key === null ? undefined : cache.get(key)), [key, cache]);
  const [laid, setLaid] = useState<Laid | null>(null);
  const [failure, setFailure] = useState<{ key: string; message: string } | null>(null);

  useEffect(() => {
    if (key === null || request === null) return;
    const kept = cache.get(key);
    if (kept) {
      setLaid((l) => (l?.key === key ? l : { key, scope, positions: kept }));
      return;
    }
    const controller = new AbortController();
    worker.run(request, controller.signal).then(
      (positions) => {
        cache.set(key, positions);
        if (!controller.signal.aborted) setLaid({ key, scope, positions });
      },
      (err: unknown) => {
        if (controller.signal.aborted || err instanceof LayoutCancelled) return;
        setFailure({ key, message: err instanceof Error ? err.message : String(err) });
      },
    );
    return () => controller.abort();
    // The request is read only when its key changes: that is the point of the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, worker, cache]);

  const shown = cached ?? (laid && laid.scope === scope ? laid.positions : null);
  const current = cached !== undefined || laid?.key === key;
  const error = key !== null && failure?.key === key ? failure.message : null;
  return {
    positions: key === null ? null : shown,
    error,
    layingOut: key !== null && !current && error === null ? (request?.children.length ?? 0) : 0,
  };
}
