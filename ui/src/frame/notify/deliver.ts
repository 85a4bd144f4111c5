import { inShell, invokeShell } from '../../core/shell';
import type { DesktopNote } from './rules';

/** The event the shell dispatches on the page when the user clicks one of its notifications. */
export const NOTIFICATION_CLICK_EVENT = 'tovra-notification';

export type BrowserPermission = 'granted' | 'denied' | 'default' | 'unsupported';

export function browserPermission(): BrowserPermission {
  return typeof Notification === 'undefined' ? 'unsupported' : Notification.permission;
}

/**
 * Raises one notification: through the shell in the desktop window, through the web
 * Notification API in a browser view that the user allowed. Failures are only logged: a missed
 * notification must not disturb the page.
 */
export async function deliver(note: DesktopNote, onClick: (target: string) => void): Promise<void> {
  if (inShell()) {
    try {
      await invokeShell('show_notification', note);
    } catch (err) {
      console.warn('Desktop notification not shown:', err);
    }
    return;
  }
  if (browserPermission() !== 'granted') return;
  const shown = new Notification(note.title, { body: note.body, tag: note.id });
  shown.onclick = () => {
    window.focus();
    onClick(note.target);
    shown.close();
  };
}
