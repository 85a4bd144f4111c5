import { useCallback, useLayoutEffect, useState, type RefObject } from 'react';
import { WINDOW_FROM, gridColumns, spacers, visibleRows } from './windowing';

export interface ListWindow {
  /** False for short lists and where the page cannot be measured: then every item is drawn. */
  active: boolean;
  columns: number;
  /** Items [from, to) are drawn. */
  from: number;
  to: number;
  rowHeight: number;
  top: number;
  bottom: number;
  /** Reports the tallest drawn row; rows grow to it so no item is cut. */
  fit(height: number): void;
}

/**
 * The window of a long list (a grid when `minColumn` is given) that the viewport shows. The page
 * scrolls as a whole, so the list follows the window's scrolling and its own width.
 */
export function useListWindow(
  ref: RefObject<HTMLElement | null>,
  count: number,
  opts: { rowHeight: number; gap: number; minColumn?: number },
): ListWindow {
  const active = count > WINDOW_FROM && typeof ResizeObserver !== 'undefined';
  const [width, setWidth] = useState(0);
  const [rowHeight, setRowHeight] = useState(opts.rowHeight);
  const [range, setRange] = useState<[number, number]>([0, 0]);
  const { gap, minColumn } = opts;
  const columns = minColumn && width > 0 ? gridColumns(width, minColumn, gap) : 1;
  const rows = Math.ceil(count / columns);

  const measure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const next = visibleRows({
      listTop: el.getBoundingClientRect().top,
      viewportHeight: window.innerHeight,
      rowHeight,
      gap,
      rows,
    });
    setRange((r) => (r[0] === next[0] && r[1] === next[1] ? r : next));
  }, [ref, rowHeight, gap, rows]);

  // Before the first paint and after every change of the list's shape.
  useLayoutEffect(() => {
    if (active) measure();
  }, [active, measure]);

  useLayoutEffect(() => {
    if (!active) return;
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    let frame = 0;
    const later = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    const resize = new ResizeObserver(() => {
      setWidth(el.clientWidth);
      later();
    });
    resize.observe(el);
    window.addEventListener('scroll', later, { passive: true });
    window.addEventListener('resize', later);
    return () => {
      resize.disconnect();
      window.removeEventListener('scroll', later);
      window.removeEventListener('resize', later);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [active, ref, measure]);

  const fit = useCallback((h: number) => setRowHeight((r) => (h > r ? Math.ceil(h) : r)), []);

  if (!active) {
    return { active, columns: 1, from: 0, to: count, rowHeight, top: 0, bottom: 0, fit };
  }
  const [first, last] = range;
  const { top, bottom } = spacers(first, last, { rowHeight, gap, rows });
  return {
    active,
    columns,
    from: first * columns,
    to: Math.min(count, last * columns),
    rowHeight,
    top,
    bottom,
    fit,
  };
}
