/**
 * Fitting a notification to what the shell's `show_notification` accepts. The shell refuses,
 * rather than cuts, anything longer, and only its console would say so: the page cuts first.
 */
import { cutText } from '../../core/text';
import type { DesktopNote } from './rules';

/** The shell's limits, in characters (code points). */
export const NOTIFICATION_TITLE_MAX = 300;
export const NOTIFICATION_BODY_MAX = 1000;
/** For the id and the click target alike. */
export const NOTIFICATION_KEY_MAX = 1000;

/**
 * Stands in short keys for ids and targets too long to hand over (a core may name an incident
 * with anything). The same long key always gets the same short one, so a repeated event still
 * replaces its notification, and a click on it finds the full target again.
 */
export class NoteKeys {
  private readonly short = new Map<string, string>();
  private readonly full = new Map<string, string>();

  /** `key` itself when it fits, else its short stand-in. Short keys hold no "/", targets do. */
  fit(key: string): string {
    if (cutText(key, NOTIFICATION_KEY_MAX) === key) return key;
    let s = this.short.get(key);
    if (s === undefined) {
      s = `note-${this.short.size + 1}`;
      this.short.set(key, s);
      this.full.set(s, key);
    }
    return s;
  }

  /** The key a short stand-in stands for; any other key unchanged. */
  resolve(key: string): string {
    return this.full.get(key) ?? key;
  }
}

/** `note` with texts cut to the shell's limits and keys that fit. */
export function fitNote(note: DesktopNote, keys: NoteKeys): DesktopNote {
  return {
    id: keys.fit(note.id),
    title: cutText(note.title, NOTIFICATION_TITLE_MAX),
    body: cutText(note.body, NOTIFICATION_BODY_MAX),
    target: keys.fit(note.target),
  };
}
