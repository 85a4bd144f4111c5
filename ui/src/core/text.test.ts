import { describe, expect, it } from 'vitest';
import { cutText, prefixOf } from './text';

const points = (s: string) => [...s].length;
const hasLoneSurrogate = (s: string) =>
  /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(s);

describe('cutText', () => {
  it.each([
    ['short text unchanged', 'Checkout down', 20, 'Checkout down'],
    ['exactly the limit unchanged', 'abcde', 5, 'abcde'],
    ['one over: four and an ellipsis', 'abcdef', 5, 'abcd…'],
    // Six code points in eleven units: it fits although its length is over the limit.
    ['pairs counted as one character', '😀😀😀😀😀x', 6, '😀😀😀😀😀x'],
    ['a pair at the cut stays whole', 'abc😀😀😀', 5, 'abc😀…'],
    ['a pair right after the cut is left out whole', 'abcd😀😀', 5, 'abcd…'],
    ['limit one', 'abc', 1, '…'],
  ])('%s', (_name, text, max, expected) => {
    expect(cutText(text, max)).toBe(expected);
  });

  it('cuts a long text of pairs to the limit in code points, never through a pair', () => {
    for (const max of [299, 300, 301]) {
      const out = cutText('😀a'.repeat(1000), max);
      expect(points(out)).toBe(max);
      expect(out.endsWith('…')).toBe(true);
      expect(hasLoneSurrogate(out)).toBe(false);
    }
  });
});

describe('prefixOf', () => {
  it.each([
    ['abcdef', 3, 'abc'],
    ['ab', 3, 'ab'],
    ['ab😀c', 3, 'ab'], // would end between the halves of the pair
    ['ab😀c', 4, 'ab😀'],
  ])('%j to %i units is %j', (text, units, expected) => {
    expect(prefixOf(text, units)).toBe(expected);
  });
});
