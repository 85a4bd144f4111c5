import { useEffect, useRef, useState } from 'react';
import type { LayoutGraph, Positions } from './layout';
import { LayoutCancelled, runLayout } from './layoutClient';

export interface GraphLayoutState {
  /** Positions of the last successful layout; null until the first one. */
  positions: Positions | null;
  /** Failure of the latest layout, cleared when a new one is requested. */
  error: string | null;
}

/**
 * Lays the graph out whenever `layoutKey` changes (never on other renders): the snapshot version
 * for the system map; repository, commit and module count for the code map. The request is built
 * from the newest `build` only at that moment. A result for an older key, or one that arrives
 * after the screen is gone, is dropped (its worker is terminated). A null key requests nothing.
 */
export function useGraphLayout(
  layoutKey: string | null,
  build: () => LayoutGraph,
): GraphLayoutState {
  const [state, setState] = useState<GraphLayoutState>({ positions: null, error: null });
  const buildRef = useRef(build);
  buildRef.current = build;

  useEffect(() => {
    if (layoutKey === null) return;
    const controller = new AbortController();
    setState((s) => (s.error === null ? s : { ...s, error: null }));
    let graph: LayoutGraph;
    try {
      graph = buildRef.current();
    } catch (err) {
      setState((s) => ({ ...s, error: err instanceof Error ? err.message : String(err) }));
      return;
    }
    runLayout(graph, controller.signal).then(
      (positions) => {
        if (!controller.signal.aborted) setState({ positions, error: null });
      },
      (err: unknown) => {
        if (controller.signal.aborted || err instanceof LayoutCancelled) return;
        // The previous positions stay; the map remains usable.
        setState((s) => ({ ...s, error: err instanceof Error ? err.message : String(err) }));
      },
    );
    return () => controller.abort();
  }, [layoutKey]);

  return state;
}
