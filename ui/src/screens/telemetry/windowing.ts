/**
 * Which rows of a long list are drawn. A project may watch a thousand services: drawing every
 * card and table row would cost seconds on opening and at each poll, so a long list draws only
 * the rows in and near the viewport, between two spacers that keep the page's length.
 */

/** Lists up to this long are drawn whole: windowing only pays off for long ones. */
export const WINDOW_FROM = 60;

/** Extra height drawn above and below the viewport, so scrolling finds rows ready. */
export const OVERSCAN_PX = 600;

export interface ListGeometry {
  /** The list's top edge relative to the viewport's top (negative once scrolled past). */
  listTop: number;
  viewportHeight: number;
  /** Height of one row and the gap between two rows. */
  rowHeight: number;
  gap: number;
  rows: number;
}

/** The rows [first, last) that meet the viewport widened by the overscan. */
export function visibleRows(g: ListGeometry, overscan = OVERSCAN_PX): [number, number] {
  if (g.rows <= 0) return [0, 0];
  const pitch = g.rowHeight + g.gap;
  if (!(pitch > 0)) return [0, g.rows];
  const from = -g.listTop - overscan;
  const to = -g.listTop + g.viewportHeight + overscan;
  const first = Math.min(g.rows, Math.max(0, Math.floor(from / pitch)));
  const last = Math.min(g.rows, Math.max(first, Math.ceil(to / pitch)));
  return [first, last];
}

/** Columns of a grid whose columns are at least `min` wide, as `repeat(auto-fill, …)` makes them. */
export function gridColumns(width: number, min: number, gap: number): number {
  return Math.max(1, Math.floor((width + gap) / (min + gap)));
}

/** Space the rows [first, last) leave above and below them. */
export function spacers(
  first: number,
  last: number,
  g: Pick<ListGeometry, 'rowHeight' | 'gap' | 'rows'>,
) {
  const pitch = g.rowHeight + g.gap;
  return { top: first * pitch, bottom: Math.max(0, g.rows - last) * pitch };
}
