import { useSyncExternalStore } from 'react';
import { readChoice, writeChoice, type NotificationChoice } from './rules';

const CHANGED = 'tovra-notification-choice';
let current: NotificationChoice | undefined;

function subscribe(onChange: () => void): () => void {
  const reread = () => {
    current = undefined;
    onChange();
  };
  window.addEventListener(CHANGED, reread);
  // Another window of the same page changed it.
  window.addEventListener('storage', reread);
  return () => {
    window.removeEventListener(CHANGED, reread);
    window.removeEventListener('storage', reread);
  };
}

const snapshot = () => (current ??= readChoice());

export function useNotificationChoice(): NotificationChoice {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

export function setNotificationChoice(choice: NotificationChoice): void {
  writeChoice(choice);
  current = { ...choice };
  window.dispatchEvent(new Event(CHANGED));
}
