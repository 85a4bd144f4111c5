import fc from 'fast-check';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import {
  TEXT_STEP,
  cutText,
  parseAnswer,
  plainText,
  type Block,
  type Inline,
} from './answerFormat';
import { AnswerText } from './AnswerText';
import type { Citation } from './schema';

const t = (text: string): Inline => ({ kind: 'text', text });
const b = (...children: Inline[]): Inline => ({ kind: 'bold', children });
const c = (text: string): Inline => ({ kind: 'code', text });
const cite = (ref: string): Inline => ({ kind: 'cite', ref });
const p = (...content: Inline[]): Block => ({ kind: 'paragraph', content });
const h = (...content: Inline[]): Block => ({ kind: 'heading', content });
const code = (text: string): Block => ({ kind: 'code', text });
const ul = (...items: Inline[][]): Block => ({ kind: 'list', ordered: false, items });
const ol = (...items: Inline[][]): Block => ({ kind: 'list', ordered: true, items });

const known = new Set(['T1', 'T2', 'T12']);
const parse = (text: string) => parseAnswer(text, (ref) => known.has(ref));

describe('answer text format', () => {
  it.each<[string, string, Block[]]>([
    ['one paragraph per line; blank lines give nothing', 'a\n\n  \nb', [p(t('a')), p(t('b'))]],
    ['empty answer', '', []],
    [
      'headings of one to three marks, four or more is a paragraph',
      '# One\n## Two\n### Three\n#### Four\n#nospace',
      [h(t('One')), h(t('Two')), h(t('Three')), p(t('#### Four')), p(t('#nospace'))],
    ],
    ['only one white-space character goes with the heading mark', '#  two', [h(t(' two'))]],
    [
      'a code block is verbatim and drops what follows the opening backticks',
      '```ts\nconst x = **1**;\n  <b>[T1]</b>\n```\nafter',
      [code('const x = **1**;\n  <b>[T1]</b>'), p(t('after'))],
    ],
    [
      'an unterminated code block runs to the end',
      'before\n```\n# not a heading\n- not a list',
      [p(t('before')), code('# not a heading\n- not a list')],
    ],
    ['an empty code block', '```\n```', [code('')]],
    ['a closing fence ignores its own rest', '```\nx\n```js trailing\ny', [code('x'), p(t('y'))]],
    [
      'bullets of either marker form one list',
      '- a\n* b\n  - c',
      [ul([t('a')], [t('b')], [t('c')])],
    ],
    [
      'numbered first line makes a numbered list, a dash item joins it',
      '1. first\n- second',
      [ol([t('first')], [t('second')])],
    ],
    [
      'a list ends at the first line of another shape',
      '- a\ntext\n- b',
      [ul([t('a')]), p(t('text')), ul([t('b')])],
    ],
    ['a blank line ends a list', '- a\n\n- b', [ul([t('a')]), ul([t('b')])]],
    [
      'a marker needs its white-space character',
      '-a\n1.b\n**bold** line',
      [p(t('-a')), p(t('1.b')), p(b(t('bold')), t(' line'))],
    ],
    ['only the one white-space character is removed', '-   spaced', [ul([t('  spaced')])]],
    ['an item can be empty', '- \n- x', [ul([], [t('x')])]],
    [
      'bold containing inline code',
      '**run `kubectl get pods` now**',
      [p(b(t('run '), c('kubectl get pods'), t(' now')))],
    ],
    [
      'inline code keeps asterisks and markers',
      'use `a **b** [T1]` here',
      [p(t('use '), c('a **b** [T1]'), t(' here'))],
    ],
    [
      'unclosed or empty markers stay text',
      '**open\na `tick\nempty **** and ``',
      [p(t('**open')), p(t('a `tick')), p(t('empty **** and ``'))],
    ],
    [
      'known refs become citations, unknown ones vanish',
      'slow [T1], fine [T3][T2] and [T12].',
      [p(t('slow '), cite('T1'), t(', fine '), cite('T2'), t(' and '), cite('T12'), t('.'))],
    ],
    ['only T and digits make a marker', '[T] [t1] [T1a] [ T1]', [p(t('[T] [t1] [T1a] [ T1]'))]],
    [
      'citations inside bold, headings and items',
      '## Cause [T2]\n- **api [T1]** slow',
      [h(t('Cause '), cite('T2')), ul([b(t('api '), cite('T1')), t(' slow')])],
    ],
  ])('%s', (_name, input, expected) => {
    expect(parse(input)).toEqual(expected);
  });

  it.each<[string, string, Block[]]>([
    [
      'HTML is text',
      '<script>alert(1)</script>\n<img src=x onerror=alert(1)>',
      [p(t('<script>alert(1)</script>')), p(t('<img src=x onerror=alert(1)>'))],
    ],
    [
      'link syntax is text, whatever its address',
      '[click](javascript:alert(1)) <a href="javascript:alert(1)">x</a>',
      [p(t('[click](javascript:alert(1)) <a href="javascript:alert(1)">x</a>'))],
    ],
    ['a marker cannot smuggle markup', '**<b>x</b>**', [p(b(t('<b>x</b>')))]],
  ])('hostile input: %s', (_name, input, expected) => {
    expect(parse(input)).toEqual(expected);
  });

  it('parses a 100 KB answer in full', () => {
    const unit = '## Part\n- **item** with `code` and [T1]\n- plain [T9]\n\nA paragraph.\n';
    const big = unit.repeat(Math.ceil(100_000 / unit.length));
    const blocks = parse(big);
    const parts = Math.ceil(100_000 / unit.length);
    expect(blocks).toHaveLength(parts * 3);
    expect(blocks[1]).toEqual(
      ul([b(t('item')), t(' with '), c('code'), t(' and '), cite('T1')], [t('plain ')]),
    );
  });

  it('a 100 KB line with markers that never close stays one paragraph of text', () => {
    // One backtick that never closes, and bold openings that each fail one character later.
    const line = '`[T' + '**a* '.repeat(20_000);
    expect(parse(line)).toEqual([p(t(line))]);
  });

  it('a 100 KB unterminated code block keeps every line', () => {
    const body = Array.from({ length: 10_000 }, (_, i) => `line ${i} <b>`).join('\n');
    expect(parse('```\n' + body)).toEqual([code(body)]);
  });
});

// Pieces that exercise every rule and the ways they interleave, plus raw HTML.
const piece = fc.oneof(
  fc.constantFrom(
    '```',
    '```js',
    '\n',
    '\n\n',
    '- ',
    '* ',
    '12. ',
    '# ',
    '#### ',
    '**',
    '`',
    '[T1]',
    '[T2]',
    '[T404]',
    ' ',
    '\t',
    '\r',
    '<script>alert(1)</script>',
    '<img src=x onerror="alert(1)">',
    '[x](javascript:alert(1))',
    '&amp;',
  ),
  fc.string({ maxLength: 6 }),
);
const answer = fc.array(piece, { maxLength: 60 }).map((xs) => xs.join(''));
const anyText = fc.oneof(answer, fc.string({ unit: 'grapheme', maxLength: 200 }));

const letters = (s: string) => s.replace(/[^a-z]/g, '');

const citations: Citation[] = [
  {
    ref: 'T1',
    claim: '"><script>x</script>',
    tool: 'tovra_incident',
    args: { incident_id: 'javascript:alert(1)' },
  },
  { ref: 'T2', claim: 'c', tool: 'constructor', args: {} },
];

const ALLOWED_TAGS = new Set(['DIV', 'P', 'H3', 'UL', 'OL', 'LI', 'STRONG', 'CODE', 'PRE', 'A']);
const ALLOWED_ATTRS = new Set(['class', 'href', 'title', 'dir']);

describe('answer text format, for any input', () => {
  it('never throws', () => {
    fc.assert(fc.property(anyText, (s) => void parse(s)));
  });

  it('keeps every letter outside fence lines, in order', () => {
    fc.assert(
      fc.property(anyText, (s) => {
        const shown = s
          .split('\n')
          .filter((l) => !l.startsWith('```'))
          .join('\n');
        expect(letters(plainText(parse(s)))).toBe(letters(shown));
      }),
    );
  });

  it('invents no text: what is shown is a subsequence of the answer', () => {
    fc.assert(
      fc.property(anyText, (s) => {
        const out = plainText(parse(s)).replace(/\n/g, '');
        let at = 0;
        for (const ch of out) {
          at = s.indexOf(ch, at);
          expect(at).toBeGreaterThanOrEqual(0);
          at += ch.length;
        }
      }),
    );
  });

  it('renders no element, attribute or address the format does not make', () => {
    fc.assert(
      fc.property(answer, (s) => {
        const html = renderToStaticMarkup(createElement(AnswerText, { text: s, citations }));
        const doc = new DOMParser().parseFromString(html, 'text/html');
        for (const el of Array.from(doc.body.querySelectorAll('*'))) {
          expect(ALLOWED_TAGS).toContain(el.tagName);
          for (const attr of Array.from(el.attributes)) expect(ALLOWED_ATTRS).toContain(attr.name);
          if (el.tagName === 'A') expect(el.getAttribute('href')).toMatch(/^#\/[^:]*$/);
        }
      }),
      { numRuns: 200 },
    );
  });
});

describe('cutting a long answer', () => {
  const words = 'word '.repeat(10);
  it.each([
    ['short text stays whole', 'abc', 10, 'abc'],
    ['at a line break in the second half', 'aaaaaa\nbbbbbbbb', 10, 'aaaaaa'],
    ['at the last space when no line break is near', `${words}`, 12, 'word word'],
    ['mid-word in one unbroken run', 'x'.repeat(500), 300, 'x'.repeat(300)],
    [
      'never inside a surrogate pair',
      `${'x'.repeat(299)}😀tail`.replace(/ /g, ''),
      300,
      'x'.repeat(299),
    ],
  ])('%s', (_name, text, limit, cut) => {
    expect(cutText(text, limit)).toBe(cut);
  });

  it('a 1 MB single paragraph is cut to one step', () => {
    const text = 'lorem ipsum dolor sit amet '.repeat(40_000);
    const cut = cutText(text, TEXT_STEP);
    expect(cut.length).toBeLessThanOrEqual(TEXT_STEP);
    expect(cut.length).toBeGreaterThan(TEXT_STEP - 200);
    expect(text.startsWith(cut)).toBe(true);
  });
});
