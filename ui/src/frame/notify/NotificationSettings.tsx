import { useState } from 'react';
import { inShell } from '../../core/shell';
import { browserPermission, type BrowserPermission } from './deliver';
import './NotificationSettings.css';
import { NOTIFICATION_KINDS, type NotificationKind } from './rules';
import { setNotificationChoice, useNotificationChoice } from './store';

const BLOCKED = 'This browser blocks notifications from Tovra; allow them in its site settings.';
const UNSUPPORTED = 'This browser cannot show notifications.';

/** The Settings section "Notifications": one switch per kind, all off until turned on. */
export function NotificationSettings() {
  const choice = useNotificationChoice();
  const shell = inShell();
  const [permission, setPermission] = useState<BrowserPermission>(browserPermission);

  const turn = async (kind: NotificationKind, on: boolean) => {
    setNotificationChoice({ ...choice, [kind]: on });
    // A browser view asks once, at the user's own click; the shell needs no permission.
    if (on && !shell && permission === 'default') {
      setPermission(await Notification.requestPermission());
    }
  };

  const note = shell
    ? undefined
    : permission === 'unsupported'
      ? UNSUPPORTED
      : permission === 'denied'
        ? BLOCKED
        : undefined;
  return (
    <section className="panel notify-settings" aria-labelledby="notify-settings-h">
      <h2 id="notify-settings-h">Notifications</h2>
      <p className="why">
        A desktop notification names the project, comes once per event, and stays away while you are
        looking at that project. Clicking it opens the incident.
      </p>
      <fieldset>
        <legend>Notify me about</legend>
        {NOTIFICATION_KINDS.map(({ kind, label }) => (
          <label key={kind} className="notify-kind">
            <input
              type="checkbox"
              checked={choice[kind]}
              onChange={(e) => void turn(kind, e.target.checked)}
            />
            {label}
          </label>
        ))}
      </fieldset>
      {note ? (
        <p className="banner warn" role="status">
          {note}
        </p>
      ) : null}
    </section>
  );
}
