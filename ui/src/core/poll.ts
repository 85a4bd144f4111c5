import { useEffect, useMemo, useRef, useState } from 'react';
import { PollEngine, type PollState } from './pollEngine';
import { useScope } from './scopeContext';
import type { ProjectScope } from './types';

export interface PollSource<T> {
  data: T | undefined;
  error: string | undefined;
  loading: boolean;
  reload(): void;
}

interface Keyed<T> extends PollState<T> {
  path: string | null;
  scope: ProjectScope | undefined;
  intervalMs: number;
}

/**
 * Polls `path` on the current project's core every `intervalMs` (0: once). A change of path,
 * scope or interval starts again empty; `path` null keeps the source idle.
 */
export function usePoll<T>(path: string | null, intervalMs: number): PollSource<T> {
  const scope = useScope();
  const [state, setState] = useState<Keyed<T> | undefined>(undefined);
  const engineRef = useRef<PollEngine<T> | null>(null);
  const argsRef = useRef({ path, scope, intervalMs });
  argsRef.current = { path, scope, intervalMs };
  if (engineRef.current === null) {
    engineRef.current = new PollEngine<T>((s) => setState({ ...s, ...argsRef.current }));
  }
  const engine = engineRef.current;

  useEffect(() => {
    engine.start(path, scope, intervalMs);
    return () => engine.stop();
  }, [engine, path, scope, intervalMs]);

  // Until the effect has restarted the engine, never show another path's or scope's data.
  const current =
    state && state.path === path && state.scope === scope && state.intervalMs === intervalMs;
  const data = current ? state.data : undefined;
  const error = current ? state.error : undefined;
  const loading = current ? state.loading : true;
  return useMemo(
    () => ({ data, error, loading, reload: engine.reload }),
    [data, error, loading, engine],
  );
}
