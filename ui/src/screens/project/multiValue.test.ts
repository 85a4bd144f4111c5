import { describe, expect, it } from 'vitest';
import { commitPending, isCommitKey, removeValue } from './multiValue';

describe('committing the pending text', () => {
  it.each([
    ['a comma then two spaces split into three', [], 'a, b  c', ['a', 'b', 'c']],
    ['tabs and line breaks split too', ['x'], 'a\tb\nc\r\nd', ['x', 'a', 'b', 'c', 'd']],
    ['repeats of old values are dropped', ['a', 'b'], 'b a c', ['a', 'b', 'c']],
    ['repeats inside the new text keep their first place', [], 'c a c b a', ['c', 'a', 'b']],
    ['runs of separators give no empty values', ['a'], ',, b ,,, ,c,', ['a', 'b', 'c']],
    ['case differs, so it is a new value', ['acme/shop'], 'Acme/Shop', ['acme/shop', 'Acme/Shop']],
    [
      'a URL with a path is one value',
      [],
      'https://shop.example/health',
      ['https://shop.example/health'],
    ],
  ])('%s', (_what, old, text, expected) => {
    expect(commitPending(old, text)).toEqual(expected);
  });

  it.each([
    ['only commas and spaces', ', ,  ,'],
    ['empty', ''],
    ['a value already there', 'a'],
    ['only repeats', ' a,b a '],
  ])('%s adds nothing and hands back the same list', (_what, text) => {
    const old = ['a', 'b'];
    expect(commitPending(old, text)).toBe(old);
  });

  it('removing a chip drops that value; re-adding puts it at the end', () => {
    const without = removeValue(['a', 'b', 'c'], 'a');
    expect(without).toEqual(['b', 'c']);
    expect(commitPending(without, 'a')).toEqual(['b', 'c', 'a']);
  });

  it.each([
    ['Enter', true],
    [',', true],
    [' ', false],
    ['Tab', false],
    ['a', false],
  ])('key %j commits: %s', (key, commits) => {
    expect(isCommitKey(key)).toBe(commits);
  });
});
