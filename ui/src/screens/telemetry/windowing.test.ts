import { describe, expect, it } from 'vitest';
import { gridColumns, spacers, visibleRows } from './windowing';

describe('list window', () => {
  const g = { viewportHeight: 800, rowHeight: 90, gap: 10, rows: 100 };
  it.each([
    // list top relative to the viewport, overscan → rows drawn
    ['list at the top of the viewport', 0, 0, [0, 8]],
    ['list starts below the fold', 1000, 0, [0, 0]],
    ['list starts below the fold, within the overscan', 1000, 300, [0, 1]],
    ['scrolled into the middle', -2050, 0, [20, 29]],
    ['scrolled into the middle, with overscan', -2050, 600, [14, 35]],
    ['scrolled to the end', -9500, 600, [89, 100]],
    ['scrolled past the end', -20000, 600, [100, 100]],
  ])('%s', (_name, listTop, overscan, expected) => {
    expect(visibleRows({ ...g, listTop }, overscan)).toEqual(expected);
  });

  it('draws nothing of an empty list and everything when rows have no height', () => {
    expect(visibleRows({ ...g, listTop: 0, rows: 0 })).toEqual([0, 0]);
    expect(visibleRows({ ...g, listTop: 0, rowHeight: 0, gap: 0 })).toEqual([0, 100]);
  });

  it.each([
    [0, 1],
    [289, 1],
    [290, 1],
    [596, 2],
    [595, 1],
    [1000, 3],
  ])('a grid %i px wide has %i columns of at least 290 px', (width, columns) => {
    expect(gridColumns(width, 290, 16)).toBe(columns);
  });

  it('leaves the space of the rows not drawn', () => {
    expect(spacers(14, 35, { rowHeight: 90, gap: 10, rows: 100 })).toEqual({
      top: 1400,
      bottom: 6500,
    });
    expect(spacers(0, 100, { rowHeight: 90, gap: 10, rows: 100 })).toEqual({ top: 0, bottom: 0 });
  });
});
