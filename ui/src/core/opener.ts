import { inShell, invokeShell } from './shell';

/** Schemes a link from a core may open: web pages, mail and phone; never files or scripts. */
const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** Whether `url` is an absolute address the link opener passes on. */
export function openableUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return OPENABLE.has(parsed.protocol);
}

/**
 * Opens an absolute address in the user's browser, never inside this window. Addresses come
 * from cores (documentation, CI runs), so anything but http, https, mailto and tel is refused
 * here, before the shell's own allow-list. Returns whether the address was passed on.
 */
export function openExternal(url: string): boolean {
  if (!openableUrl(url)) return false;
  if (inShell()) {
    // The shell's allow-list decides; a refused address simply does not open.
    invokeShell('plugin:opener|open_url', { url }).catch(() => undefined);
    return true;
  }
  window.open(url, '_blank', 'noopener');
  return true;
}
