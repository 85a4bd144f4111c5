interface ShellBridge {
  invoke(command: string, args?: object): Promise<unknown>;
}

declare global {
  interface Window {
    __TOVRA__?: ShellBridge;
  }
}

/** True exactly when the desktop shell's command bridge is present; otherwise a browser view. */
export function inShell(): boolean {
  return typeof window !== 'undefined' && typeof window.__TOVRA__?.invoke === 'function';
}

/**
 * Calls a shell command. The shell rejects with the plain sentence for the user; that sentence
 * becomes the error's message unchanged.
 */
export async function invokeShell<T>(command: string, args?: object): Promise<T> {
  const bridge = window.__TOVRA__;
  if (!bridge) throw new Error('The desktop shell is not available.');
  try {
    return (await bridge.invoke(command, args ?? {})) as T;
  } catch (err) {
    if (err instanceof Error) throw err;
    throw new Error(typeof err === 'string' ? err : String(err));
  }
}
