import { useEffect, useRef, useState } from 'react';
import type { CoreConnection } from '../../core/types';
import { interviewApi } from './api';
import { InterviewEngine, type InterviewState } from './interview';

export interface InterviewOptions {
  projectParam: string;
  /** Undefined: the local core. */
  core: CoreConnection | undefined;
  autoStart: boolean;
  afterSave(): void;
}

/**
 * An interview engine for the view's lifetime. A caller that wants a fresh interview mounts a
 * fresh view; the engine's state is re-read on every change.
 */
export function useInterview({ projectParam, core, autoStart, afterSave }: InterviewOptions) {
  const afterSaveRef = useRef(afterSave);
  afterSaveRef.current = afterSave;
  const [, setState] = useState<InterviewState>();
  const [engine] = useState(
    () =>
      new InterviewEngine({
        api: interviewApi(core, projectParam),
        afterSave: () => afterSaveRef.current(),
        onChange: setState,
      }),
  );
  const started = useRef(false);

  useEffect(() => {
    if (autoStart && !started.current) {
      started.current = true;
      void engine.generate();
    }
  }, [autoStart, engine]);

  useEffect(() => {
    engine.attach();
    return () => engine.dispose();
  }, [engine]);

  return engine;
}
