import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../core/errors';

export interface Loaded<T> {
  data: T | undefined;
  error: string | undefined;
  /** Loads again; the answer replaces the data (or sets the error, keeping the data). */
  reload(): Promise<void>;
}

/**
 * Loads once per `key` from the local core (polling sources follow the project scope, these
 * requests do not). A change of key empties what was shown; answers for an earlier key are
 * dropped.
 */
export function useLoad<T>(key: string, load: () => Promise<T>): Loaded<T> {
  const [state, setState] = useState<{ key: string; data?: T; error?: string }>({ key });
  const loadRef = useRef(load);
  loadRef.current = load;
  const keyRef = useRef(key);
  keyRef.current = key;

  const reload = useCallback(async () => {
    const asked = keyRef.current;
    try {
      const data = await loadRef.current();
      if (keyRef.current === asked) setState({ key: asked, data });
    } catch (err) {
      if (keyRef.current !== asked) return;
      const error = errorText(err);
      setState((s) => ({ key: asked, data: s.key === asked ? s.data : undefined, error }));
    }
  }, []);

  useEffect(() => {
    setState({ key });
    void reload();
  }, [key, reload]);

  const current = state.key === key;
  return {
    data: current ? state.data : undefined,
    error: current ? state.error : undefined,
    reload,
  };
}
