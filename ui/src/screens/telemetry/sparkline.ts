/** Geometry of the sparkline: a 240-unit wide canvas with a 4-unit margin. */
import type { Point } from './types';

export const SPARK_WIDTH = 240;
export const SPARK_MARGIN = 4;

export interface SparkBounds {
  min?: number;
  max?: number;
}

export interface SparkGeometry {
  /** Coordinates with one decimal, in point order. */
  coords: [number, number][];
  /** Polyline "x,y x,y …". */
  line: string;
  /** Closed area down to the bottom edge. */
  area: string;
  t0: number;
  span: number;
}

const one = (n: number) => Math.round(n * 10) / 10;

/**
 * A coordinate with one decimal as text ("103.4", "36"), built from integers: turning doubles
 * into text is the dearest step of drawing every sparkline on every live message.
 */
function text1(n: number): string {
  const tenths = Math.round(n * 10);
  const abs = tenths < 0 ? -tenths : tenths;
  const whole = (abs - (abs % 10)) / 10;
  const digit = abs % 10;
  return (tenths < 0 ? '-' : '') + whole + (digit ? '.' + digit : '');
}

export function sparkGeometry(
  points: readonly Point[],
  h: number,
  bounds: SparkBounds = {},
): SparkGeometry {
  const inner = SPARK_WIDTH - 2 * SPARK_MARGIN;
  const n = points.length;
  const t0 = n ? points[0]![0] : 0;
  const span = (n ? points[n - 1]![0] : 0) - t0 || 1;
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < n; i++) {
    const v = points[i]![1];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const min = bounds.min ?? lo;
  const max = bounds.max ?? hi;
  const range = max - min || 1;
  const xScale = inner / span;
  const yScale = (h - 2 * SPARK_MARGIN) / range;
  const bottom = h - SPARK_MARGIN;
  // One pass builds the coordinates and both path texts: this runs for every card on every
  // live message, so it avoids per-point temporary strings and arrays beyond the pair itself.
  const coords: [number, number][] = new Array(n);
  let line = '';
  let area = '';
  for (let i = 0; i < n; i++) {
    const p = points[i]!;
    const x = SPARK_MARGIN + (p[0] - t0) * xScale;
    const y = bottom - (p[1] - min) * yScale;
    coords[i] = [one(x), one(y)];
    const xt = text1(x);
    const xy = xt + ',' + text1(y);
    if (i === 0) {
      line = xy;
      area = 'M' + xt + ',' + h + ' L' + xy;
    } else {
      line += ' ' + xy;
      area += ' L' + xy;
    }
    if (i === n - 1) area += ' L' + xt + ',' + h + ' Z';
  }
  return { coords, line, area, t0, span };
}

/** Rounds to one decimal and drops a trailing ".0": 12.34 → "12.3", 12.0 → "12". */
export function formatValue(v: number): string {
  const r = Math.round(v * 10) / 10;
  return String(Object.is(r, -0) ? 0 : r);
}

/** The pointer's x (0…240 in canvas units) as a time on the series' axis. */
export function timeAtX(x: number, t0: number, span: number): number {
  const inner = SPARK_WIDTH - 2 * SPARK_MARGIN;
  return t0 + ((x - SPARK_MARGIN) / inner) * span;
}

/** Index of the point nearest in time; the earliest one wins a tie. */
export function nearestIndex(points: readonly Point[], t: number): number {
  let best = 0;
  let bestDist = Infinity;
  for (let i = 0; i < points.length; i++) {
    const d = Math.abs(points[i]![0] - t);
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}
