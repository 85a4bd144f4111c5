import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  fuzzyScore,
  isTextTarget,
  MATCH_CHARS,
  pushRecent,
  rankItems,
  readRecent,
  RECENT_KEY,
  RECENT_MAX,
  writeRecent,
  type PaletteItem,
  type RecentEntry,
} from './match';

const item = (key: string, label: string, detail?: string): PaletteItem => ({
  key,
  kind: 'screen',
  label,
  detail,
});

describe('fuzzyScore', () => {
  it.each([
    ['inc', 'Incidents', [0, 1, 2]],
    ['INC', 'incidents', [0, 1, 2]],
    ['at', 'Audit trail', [0, 6]], // word starts beat the "a" and "t" inside "Audit"
    ['ask t', 'Ask Tovra', [0, 1, 2, 4]],
    ['dsh', 'Dashboard', [0, 2, 3]],
    ['', 'Anything', []],
  ])('%j matches %j at %j', (query, label, hits) => {
    expect(fuzzyScore(query, label)?.hits).toEqual(hits);
  });

  it.each([
    ['xyz', 'Incidents'],
    ['stnedicni', 'Incidents'], // order matters
    ['incidentss', 'Incidents'],
  ])('%j does not match %j', (query, label) => {
    expect(fuzzyScore(query, label)).toBeUndefined();
  });

  it('ranks a prefix above a scattered match, and an exact label above both', () => {
    const score = (label: string) => fuzzyScore('con', label)!.score;
    expect(score('Con')).toBeGreaterThan(score('Connectors'));
    expect(score('Connectors')).toBeGreaterThan(score('Recent conversation'));
    expect(score('Recent conversation')).toBeGreaterThan(score('Checkout node'));
  });
});

describe('fuzzyScore on a label of any length', () => {
  afterEach(() => vi.restoreAllMocks());
  const long = 100_000;

  it('reads only the first MATCH_CHARS of a 100,000-character label', () => {
    const lower = vi.spyOn(String.prototype, 'toLowerCase');
    const label = `Ab ${'x'.repeat(long)}`;
    expect(fuzzyScore('ab', label)?.hits).toEqual([0, 1]);
    const lengths = lower.mock.contexts.map((c) => String(c).length);
    expect(lengths.length).toBeGreaterThan(0);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(MATCH_CHARS);
  });

  it.each([
    ['a match only past the read part is none', `${'x'.repeat(long)}ab`, undefined],
    // Every "a" is a start and none finds a "b": the worst case of trying every start.
    ['many starts and no match', 'a'.repeat(long), undefined],
    ['a match within it is found', `${'a'.repeat(MATCH_CHARS - 2)}b${'a'.repeat(long)}`, 1],
  ])('%s', (_name, label, found) => {
    const r = fuzzyScore('ab', label);
    expect(r === undefined ? undefined : 1).toBe(found);
    for (const h of r?.hits ?? []) expect(h).toBeLessThan(MATCH_CHARS);
  });

  it('does not end the read part inside a surrogate pair', () => {
    const label = `${'x'.repeat(MATCH_CHARS - 1)}😀tail`;
    const lower = vi.spyOn(String.prototype, 'toLowerCase');
    fuzzyScore('x', label);
    const read = lower.mock.contexts.map((c) => String(c)).find((c) => c.startsWith('xx'))!;
    expect(read).toBe('x'.repeat(MATCH_CHARS - 1));
  });
});

describe('rankItems', () => {
  const items = [
    item('screen:incidents', 'Incidents'),
    item('screen:connectors', 'Connectors'),
    item('incident:a:INC-42', 'Checkout latency rising', 'INC-42'),
    item('conversation:a:s1', 'Why is checkout slow?'),
  ];
  const keys = (query: string, recent: string[] = []) =>
    rankItems(items, query, recent).map((r) => r.item.key);

  it.each<[string, string, string[], string[]]>([
    ['empty query keeps the given order', '', [], items.map((i) => i.key)],
    [
      'empty query puts recent items first, most recent first',
      '',
      ['conversation:a:s1', 'screen:connectors'],
      ['conversation:a:s1', 'screen:connectors', 'screen:incidents', 'incident:a:INC-42'],
    ],
    ['better match first', 'checkout', [], ['incident:a:INC-42', 'conversation:a:s1']],
    [
      'a recent match beats a better one',
      'checkout',
      ['conversation:a:s1'],
      ['conversation:a:s1', 'incident:a:INC-42'],
    ],
    [
      'recent items that do not match stay out',
      'inc',
      ['conversation:a:s1'],
      ['screen:incidents', 'incident:a:INC-42'],
    ],
    ['the detail matches too', 'inc-42', [], ['incident:a:INC-42']],
    ['nothing matches', 'zzz', ['screen:incidents'], []],
  ])('%s', (_name, query, recent, expected) => {
    expect(keys(query, recent)).toEqual(expected);
  });

  it('gives label hits for highlighting, none for a detail-only match', () => {
    const [byLabel] = rankItems(items, 'latency', []);
    expect(byLabel!.hits).toEqual([9, 10, 11, 12, 13, 14, 15]);
    const [byDetail] = rankItems(items, 'INC-42', []);
    expect(byDetail!.hits).toEqual([]);
  });

  it('keeps at most the limit', () => {
    const many = Array.from({ length: 120 }, (_, i) => item(`k${i}`, `Service ${i}`));
    expect(rankItems(many, 'serv', [], 50)).toHaveLength(50);
  });
});

describe('recent entries', () => {
  const entry = (key: string, label = key): RecentEntry => ({
    key,
    kind: 'screen',
    label,
    route: key,
  });

  it('moves an entry to the front without duplicates and keeps the newest few', () => {
    const keys = (list: RecentEntry[]) => list.map((r) => r.key);
    expect(keys(pushRecent([entry('a'), entry('b'), entry('c')], entry('b')))).toEqual([
      'b',
      'a',
      'c',
    ]);
    let list: RecentEntry[] = [];
    for (let i = 0; i < RECENT_MAX + 3; i++) list = pushRecent(list, entry(`k${i}`));
    expect(list).toHaveLength(RECENT_MAX);
    expect(list[0]!.key).toBe(`k${RECENT_MAX + 2}`);
  });

  it('stores only the entry fields, not the callbacks of the chosen item', () => {
    const chosen = { ...entry('a', 'Alpha'), selects: 'p1', go: () => undefined };
    expect(pushRecent([], chosen)).toEqual([
      { key: 'a', kind: 'screen', label: 'Alpha', route: 'a', selects: 'p1' },
    ]);
  });

  it('reads back what was written and leaves out what it cannot use', () => {
    writeRecent([entry('a', 'Alpha')]);
    expect(readRecent()).toEqual([entry('a', 'Alpha')]);
    localStorage.setItem(
      RECENT_KEY,
      JSON.stringify(['old:key', { key: 'x', kind: 'nope', label: 'X', route: 'x' }, entry('b')]),
    );
    expect(readRecent()).toEqual([entry('b')]);
    localStorage.setItem(RECENT_KEY, '{not json');
    expect(readRecent()).toEqual([]);
  });
});

describe('isTextTarget', () => {
  const make = (html: string) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    return box.firstElementChild;
  };
  it.each([
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<textarea></textarea>', true],
    ['<select></select>', true],
    ['<div contenteditable="true"></div>', true],
    ['<button>Go</button>', false],
    ['<a href="#/x">x</a>', false],
  ])('%s → %s', (html, expected) => {
    const el = make(html);
    // jsdom does not compute isContentEditable; the attribute stands for it here.
    if (el instanceof HTMLElement && el.hasAttribute('contenteditable')) {
      Object.defineProperty(el, 'isContentEditable', { value: true });
    }
    expect(isTextTarget(el)).toBe(expected);
  });
});
