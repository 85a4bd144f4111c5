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

export function sparkGeometry(points: readonly Point[], h: number, bounds: SparkBounds = {}): SparkGeometry {
  const inner = SPARK_WIDTH - 2 * SPARK_MARGIN;
  const t0 = points[0]?.[0] ?? 0;
  const tEnd = points[points.length - 1]?.[0] ?? 0;
  const span = tEnd - t0 || 1;
  let lo = Infinity;
  let hi = -Infinity;
  for (const [, v] of points) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const min = bounds.min ?? lo;
  const max = bounds.max ?? hi;
  const range = max - min || 1;
  const coords = points.map(([t, v]): [number, number] => [
    one(SPARK_MARGIN + ((t - t0) / span) * inner),
    one(h - SPARK_MARGIN - ((v - min) / range) * (h - 2 * SPARK_MARGIN)),
  ]);
  const line = coords.map(([x, y]) => `${x},${y}`).join(' ');
  const first = coords[0];
  const last = coords[coords.length - 1];
  const area =
    first && last ? `M${first[0]},${h} L${coords.map(([x, y]) => `${x},${y}`).join(' L')} L${last[0]},${h} Z` : '';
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
