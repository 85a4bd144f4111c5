import { useEffect, useMemo, useRef, useState } from 'react';
import { PollEngine, type PollReader, type PollState, type PollTarget } from './pollEngine';
import { useScope } from './scopeContext';
import type { ProjectScope } from './types';

export interface PollSource<T> {
  data: T | undefined;
  /** Message of the last failure; set while the last request failed, even with data shown. */
  error: string | undefined;
  loading: boolean;
  /** Requests again (right after a running request); resolves once that answer is in. */
  reload(): Promise<void>;
}

interface Keyed<T> extends PollState<T> {
  path: string | null;
  scope: ProjectScope | undefined;
  intervalMs: number;
  target: PollTarget;
}

/**
 * Polls `path` on the current project's core every `intervalMs` (0: once), parsing each answer
 * with `schema` (see ./schema.ts), or reading each with a loader. A change of path, scope or
 * interval starts again empty; `path` null keeps the source idle. The schema is read once:
 * declare it at module level. `target` sends the requests elsewhere (see PollTarget); they
 * still wait for a scope.
 */
export function usePoll<T>(
  path: string | null,
  schema: PollReader<T>,
  intervalMs: number,
  target: PollTarget = 'project',
): PollSource<T> {
  const scope = useScope();
  const [state, setState] = useState<Keyed<T> | undefined>(undefined);
  const engineRef = useRef<PollEngine<T> | null>(null);
  const argsRef = useRef({ path, scope, intervalMs, target });
  argsRef.current = { path, scope, intervalMs, target };
  if (engineRef.current === null) {
    engineRef.current = new PollEngine<T>(schema, (s) => setState({ ...s, ...argsRef.current }));
  }
  const engine = engineRef.current;

  useEffect(() => {
    engine.start(path, scope, intervalMs, target);
    return () => engine.stop();
  }, [engine, path, scope, intervalMs, target]);

  // Until the effect has restarted the engine, never show another path's or scope's data.
  const current =
    state &&
    state.path === path &&
    state.scope === scope &&
    state.intervalMs === intervalMs &&
    state.target === target;
  const data = current ? state.data : undefined;
  const error = current ? state.error : undefined;
  const loading = current ? state.loading : true;
  return useMemo(
    () => ({ data, error, loading, reload: engine.reload }),
    [data, error, loading, engine],
  );
}
