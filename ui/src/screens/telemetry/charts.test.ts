import { describe, expect, it } from 'vitest';
import { arcPath, gaugeColour, gaugeFraction } from './gauge';
import { formatValue, nearestIndex, sparkGeometry, timeAtX } from './sparkline';
import type { Point } from './types';

describe('sparkline geometry', () => {
  it('spans the 4-unit margins from first to last point', () => {
    const g = sparkGeometry(
      [
        [100, 0],
        [150, 5],
        [200, 10],
      ],
      40,
    );
    expect(g.coords).toEqual([
      [4, 36],
      [120, 20],
      [236, 4],
    ]);
    expect(g.line).toBe('4,36 120,20 236,4');
    expect(g.area).toBe('M4,40 L4,36 L120,20 L236,4 L236,40 Z');
  });

  it.each<[string, Point[], number, { min?: number; max?: number }, [number, number][]]>([
    ['one point sits at the left margin', [[5, 3]], 40, {}, [[4, 36]]],
    [
      'flat series without minimum lies along the bottom margin',
      [
        [0, 7],
        [10, 7],
      ],
      40,
      {},
      [
        [4, 36],
        [236, 36],
      ],
    ],
    [
      'flat positive series with minimum 0 runs along the top margin',
      [
        [0, 7],
        [10, 7],
      ],
      40,
      { min: 0 },
      [
        [4, 4],
        [236, 4],
      ],
    ],
    [
      'zero time span counts as one second',
      [
        [5, 1],
        [5, 3],
      ],
      28,
      {},
      [
        [4, 24],
        [4, 4],
      ],
    ],
    [
      'caller bounds clamp nothing but scale',
      [
        [0, 50],
        [1, 100],
      ],
      40,
      { min: 0, max: 100 },
      [
        [4, 20],
        [236, 4],
      ],
    ],
    [
      'one decimal',
      [
        [0, 0],
        [3, 1],
        [7, 2],
      ],
      40,
      {},
      [
        [4, 36],
        [103.4, 20],
        [236, 4],
      ],
    ],
  ])('%s', (_name, points, h, bounds, coords) => {
    expect(sparkGeometry(points, h, bounds).coords).toEqual(coords);
  });

  it.each([
    [12.34, '12.3'],
    [12.0, '12'],
    [12.05, '12.1'],
    [-0.04, '0'],
    [1234.56, '1234.6'],
  ])('formats %f as %s', (v, text) => {
    expect(formatValue(v)).toBe(text);
  });

  it('maps the pointer to the nearest point in time, the earliest on a tie', () => {
    const pts: Point[] = [
      [0, 1],
      [10, 2],
      [20, 3],
    ];
    const g = sparkGeometry(pts, 40);
    expect(nearestIndex(pts, timeAtX(4, g.t0, g.span))).toBe(0);
    expect(nearestIndex(pts, timeAtX(236, g.t0, g.span))).toBe(2);
    expect(nearestIndex(pts, 5)).toBe(0);
    expect(nearestIndex(pts, 15)).toBe(1);
    expect(nearestIndex(pts, 16)).toBe(2);
  });
});

describe('gauge', () => {
  it.each([
    [0, 70, 90, 'ok'],
    [69.9, 70, 90, 'ok'],
    [70, 70, 90, 'warning'],
    [89.99, 70, 90, 'warning'],
    [90, 70, 90, 'critical'],
    [80, 75, 90, 'warning'],
    [95, 75, 90, 'critical'],
  ])('%f with warning %i and critical %i is %s', (v, w, c, colour) => {
    expect(gaugeColour(v, w, c)).toBe(colour);
  });

  it.each([
    [50, 100, 0.5],
    [150, 100, 1],
    [-5, 100, 0],
    [2, 4, 0.5],
  ])('fills %f of %f as %f', (v, max, f) => {
    expect(gaugeFraction(v, max)).toBe(f);
  });

  it('draws the half circle from the left end through the top to the right end', () => {
    expect(arcPath(50, 50)).toBe('M10,50 A40,40 0 0 1 90,50');
    expect(arcPath(50, 50, 0.5)).toBe('M10,50 A40,40 0 0 1 50,10');
    expect(arcPath(50, 50, 0)).toBe('M10,50 A40,40 0 0 1 10,50');
  });
});

describe('sparkline path text', () => {
  it('writes the same one-decimal numbers as the coordinates, negatives included', () => {
    const g = sparkGeometry(
      [
        [0, -5],
        [3, 1],
        [7, 12],
      ],
      40,
      { min: 0, max: 10 },
    );
    expect(g.coords).toEqual([
      [4, 52],
      [103.4, 32.8],
      [236, -2.4],
    ]);
    expect(g.line).toBe('4,52 103.4,32.8 236,-2.4');
    expect(g.area).toBe('M4,40 L4,52 L103.4,32.8 L236,-2.4 L236,40 Z');
  });
});
