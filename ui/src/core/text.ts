/** Cutting texts that came from a core down to a size, never through the middle of a character. */

export const ELLIPSIS = '…';

/**
 * `text` cut to at most `max` code points, the last of them an ellipsis when anything was cut.
 * Code points, not UTF-16 units: a surrogate pair is one character and is never split.
 */
export function cutText(text: string, max: number): string {
  // Fewer units than the limit means fewer code points too: the common case costs nothing.
  if (text.length <= max) return text;
  if (max <= 0) return '';
  // Walk only as far as the limit, so a megabyte of text costs no more than a short one.
  let end = 0;
  let keep = 0;
  for (let points = 0; points < max && end < text.length; points++) {
    if (points === max - 1) keep = end; // where the ellipsis goes
    end += isHighSurrogateAt(text, end) && isLowSurrogateAt(text, end + 1) ? 2 : 1;
  }
  return end >= text.length ? text : text.slice(0, keep) + ELLIPSIS;
}

/** The first `units` UTF-16 units of `text`, one fewer when that would end inside a pair. */
export function prefixOf(text: string, units: number): string {
  if (text.length <= units) return text;
  const end = units > 0 && isHighSurrogateAt(text, units - 1) ? units - 1 : units;
  return text.slice(0, end);
}

function isHighSurrogateAt(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  return c >= 0xd800 && c <= 0xdbff;
}

function isLowSurrogateAt(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  return c >= 0xdc00 && c <= 0xdfff;
}
