import { useEffect, useState } from 'react';
import { shellUpdateCommands, UpdateController } from './UpdateController';
import { IDLE, type UpdateState } from './updateState';

export interface Updates {
  state: UpdateState;
  check(): Promise<void>;
  install(): Promise<void>;
}

/**
 * A fresh update state for one place, inside the desktop shell. `checkAfterMs` schedules the one
 * check that place makes by itself (0: at once); the controller stops with the component.
 */
export function useUpdates(checkAfterMs: number): Updates {
  const [state, setState] = useState<UpdateState>(IDLE);
  const [controller, setController] = useState<UpdateController>();

  useEffect(() => {
    const c = new UpdateController(shellUpdateCommands, setState);
    setController(c);
    setState(c.state);
    if (checkAfterMs > 0) c.checkAfter(checkAfterMs);
    else void c.check();
    return () => c.dispose();
  }, [checkAfterMs]);

  return {
    state,
    check: () => controller?.check() ?? Promise.resolve(),
    install: () => controller?.install() ?? Promise.resolve(),
  };
}
