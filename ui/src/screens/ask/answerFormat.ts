/**
 * The answer text format: a small, closed grammar (code blocks, lists, small headings,
 * paragraphs; bold, inline code and citation markers inside them). Nothing else is markup, so a
 * core's text can never carry HTML, links or styles into the page: the result is a tree of plain
 * strings that the view turns into elements.
 */

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'bold'; children: Inline[] }
  | { kind: 'code'; text: string }
  | { kind: 'cite'; ref: string };

export type Block =
  | { kind: 'code'; text: string }
  | { kind: 'list'; ordered: boolean; items: Inline[][] }
  | { kind: 'heading'; content: Inline[] }
  | { kind: 'paragraph'; content: Inline[] };

const FENCE = '```';
// Optional white space, a marker ("-", "*" or digits and "."), exactly one white-space character.
// [\s\S] rather than "." so a stray carriage return or line separator stays in the item's text.
const LIST_ITEM = /^\s*(-|\*|\d+\.)\s([\s\S]*)$/;
const HEADING = /^#{1,3}\s([\s\S]*)$/;
// Leftmost match wins; the three alternatives start with different characters. The negated
// classes stop at the next delimiter, so a marker that never closes costs one scan, not a
// quadratic search.
const INLINE = /\*\*([^*]+)\*\*|`([^`]+)`|\[(T\d+)\]/g;

/** Blocks of an answer. `knownRef` tells whether the message has a citation with that ref. */
export function parseAnswer(text: string, knownRef: (ref: string) => boolean): Block[] {
  const lines = text.split('\n');
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.startsWith(FENCE)) {
      // Whatever follows the opening backticks (a language name) is not shown.
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !lines[i]!.startsWith(FENCE)) body.push(lines[i++]!);
      i += 1; // the closing fence, or past the end of an unterminated block
      blocks.push({ kind: 'code', text: body.join('\n') });
      continue;
    }
    const first = LIST_ITEM.exec(line);
    if (first) {
      const items: Inline[][] = [];
      let m: RegExpExecArray | null = first;
      while (m) {
        items.push(parseInline(m[2]!, knownRef));
        i += 1;
        m = i < lines.length ? LIST_ITEM.exec(lines[i]!) : null;
      }
      // Numbered when the first marker is: a later dash item joins the numbered list.
      blocks.push({ kind: 'list', ordered: first[1] !== '-' && first[1] !== '*', items });
      continue;
    }
    i += 1;
    if (line.trim() === '') continue;
    const heading = HEADING.exec(line);
    if (heading) blocks.push({ kind: 'heading', content: parseInline(heading[1]!, knownRef) });
    else blocks.push({ kind: 'paragraph', content: parseInline(line, knownRef) });
  }
  return blocks;
}

/** Bold (formatted again inside), inline code and citation markers; the rest is plain text. */
export function parseInline(text: string, knownRef: (ref: string) => boolean): Inline[] {
  const out: Inline[] = [];
  const pushText = (t: string) => {
    if (t === '') return;
    const last = out[out.length - 1];
    // A dropped marker leaves its neighbours as one run of text.
    if (last?.kind === 'text') last.text += t;
    else out.push({ kind: 'text', text: t });
  };
  let at = 0;
  for (const m of text.matchAll(INLINE)) {
    pushText(text.slice(at, m.index));
    at = m.index + m[0].length;
    if (m[1] !== undefined) out.push({ kind: 'bold', children: parseInline(m[1], knownRef) });
    else if (m[2] !== undefined) out.push({ kind: 'code', text: m[2] });
    else if (knownRef(m[3]!)) out.push({ kind: 'cite', ref: m[3]! });
  }
  pushText(text.slice(at));
  return out;
}

/** The visible text of a tree, citation refs included; for measuring what a parse kept. */
export function plainText(blocks: readonly Block[]): string {
  const inline = (xs: readonly Inline[]): string =>
    xs
      .map((x) => (x.kind === 'bold' ? inline(x.children) : x.kind === 'cite' ? x.ref : x.text))
      .join('');
  return blocks
    .map((b) => {
      if (b.kind === 'code') return b.text;
      if (b.kind === 'list') return b.items.map(inline).join('\n');
      return inline(b.content);
    })
    .join('\n');
}

/** How much of an answer is drawn at first, and how much more each "Show the rest" adds. */
export const TEXT_STEP = 20_000;
export const CITATIONS_STEP = 100;

/**
 * The first `limit` characters of an answer, cut at the last line break when one is in the
 * second half, else at the last space near the limit, and never inside a surrogate pair.
 */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const line = text.lastIndexOf('\n', limit);
  if (line >= limit / 2) return text.slice(0, line);
  const space = text.lastIndexOf(' ', limit);
  if (space >= limit - 200 && space > 0) return text.slice(0, space);
  const c = text.charCodeAt(limit - 1);
  return text.slice(0, c >= 0xd800 && c <= 0xdbff ? limit - 1 : limit);
}
