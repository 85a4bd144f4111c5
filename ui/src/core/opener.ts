import { inShell, invokeShell } from './shell';

/** Opens an absolute address in the user's browser, never inside this window. */
export function openExternal(url: string): void {
  if (inShell()) {
    // The shell's allow-list decides; a refused address simply does not open.
    invokeShell('plugin:opener|open_url', { url }).catch(() => undefined);
    return;
  }
  window.open(url, '_blank', 'noopener');
}
