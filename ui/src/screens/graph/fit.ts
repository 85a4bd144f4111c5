// The first view of a laid-out graph and how far out the user may zoom. Pure, so the rule is
// tested as a table; the canvas only measures itself and applies the answer.
import type { XY } from './layout';

/** Zoom floor of the maps for graphs that fit at or above it. */
export const MIN_ZOOM = 0.2;
/** The canvas's zoom ceiling; the first fit never goes above it either. */
export const MAX_ZOOM = 2;
/** Pixels between the fitted graph and the canvas's edges. */
export const FIT_PADDING = 24;

export interface Size {
  width: number;
  height: number;
}

export interface Bounds extends XY, Size {}

export interface Viewport extends XY {
  zoom: number;
}

/** The box around every node, each `size` large at its top-left position; null for none. */
export function boundsOf(positions: Iterable<XY>, size: Size): Bounds | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of positions) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x + size.width);
    maxY = Math.max(maxY, p.y + size.height);
  }
  if (minX === Infinity) return null;
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

/** Zoom at which the whole box fits the canvas inside the padding, capped at MAX_ZOOM. */
export function fitZoom(bounds: Bounds, canvas: Size, padding = FIT_PADDING): number {
  const room = {
    width: Math.max(1, canvas.width - 2 * padding),
    height: Math.max(1, canvas.height - 2 * padding),
  };
  const zoom = Math.min(
    room.width / Math.max(1, bounds.width),
    room.height / Math.max(1, bounds.height),
  );
  return Math.min(MAX_ZOOM, zoom);
}

/**
 * How far out the user may zoom: MIN_ZOOM, or the fitted zoom when the graph only fits below
 * it, so the whole graph can always be seen again and zooming out stops there.
 */
export function zoomFloor(bounds: Bounds | null, canvas: Size | null): number {
  if (!bounds || !canvas || canvas.width <= 0 || canvas.height <= 0) return MIN_ZOOM;
  return Math.min(MIN_ZOOM, fitZoom(bounds, canvas));
}

/** The first view: the whole graph at its fitted zoom, centred in the canvas. */
export function fittedViewport(bounds: Bounds, canvas: Size): Viewport {
  const zoom = fitZoom(bounds, canvas);
  return {
    x: canvas.width / 2 - (bounds.x + bounds.width / 2) * zoom,
    y: canvas.height / 2 - (bounds.y + bounds.height / 2) * zoom,
    zoom,
  };
}
