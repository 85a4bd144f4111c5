import { Fragment } from 'react';

/**
 * A sentence with some of its words in code style. The sentence stays one string, so it reads
 * as the user sees it; each `code` part is set in monospace wherever it occurs.
 */
export function Coded({ text, code }: { text: string; code: readonly string[] }) {
  const parts: Array<{ text: string; code: boolean }> = [];
  let rest = text;
  while (rest !== '') {
    let at = -1;
    let hit = '';
    for (const c of code) {
      const i = c === '' ? -1 : rest.indexOf(c);
      if (i >= 0 && (at < 0 || i < at)) {
        at = i;
        hit = c;
      }
    }
    if (at < 0) {
      parts.push({ text: rest, code: false });
      break;
    }
    if (at > 0) parts.push({ text: rest.slice(0, at), code: false });
    parts.push({ text: hit, code: true });
    rest = rest.slice(at + hit.length);
  }
  return (
    <>
      {parts.map((p, i) =>
        p.code ? <code key={i}>{p.text}</code> : <Fragment key={i}>{p.text}</Fragment>,
      )}
    </>
  );
}
