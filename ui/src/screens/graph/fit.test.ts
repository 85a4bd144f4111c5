import { describe, expect, it } from 'vitest';
import { boundsOf, fittedViewport, MIN_ZOOM, zoomFloor } from './fit';

const NODE = { width: 220, height: 76 };

describe('first fit and zoom floor', () => {
  // Padding is 24 px on each side, so a 642 × 500 canvas has 594 × 452 of room.
  const canvas = { width: 642, height: 500 };
  it.each([
    // name, graph box, fitted zoom, floor
    ['a small graph stops at the zoom ceiling', { w: 100, h: 50 }, 2, MIN_ZOOM],
    ['a graph that fits at 0.5 keeps the usual floor', { w: 1188, h: 200 }, 0.5, MIN_ZOOM],
    ['a graph fitting exactly at the floor', { w: 2970, h: 300 }, 0.2, 0.2],
    // The demo map: 11 columns, 3,520 px wide.
    [
      'a wide graph fits below 0.2 and zooming out stops there',
      { w: 3520, h: 400 },
      594 / 3520,
      594 / 3520,
    ],
    ['a tall graph is limited by the height', { w: 300, h: 4520 }, 452 / 4520, 452 / 4520],
  ])('%s', (_name, box, zoom, floor) => {
    const bounds = { x: -40, y: 10, width: box.w, height: box.h };
    const view = fittedViewport(bounds, canvas);
    expect(view.zoom).toBeCloseTo(zoom, 6);
    expect(zoomFloor(bounds, canvas)).toBeCloseTo(floor, 6);
    // The box's centre lands on the canvas's centre, so nothing is cut off on either side.
    expect(view.x + (bounds.x + bounds.width / 2) * view.zoom).toBeCloseTo(canvas.width / 2, 6);
    expect(view.y + (bounds.y + bounds.height / 2) * view.zoom).toBeCloseTo(canvas.height / 2, 6);
    expect(bounds.width * view.zoom).toBeLessThanOrEqual(canvas.width - 48 + 1e-9);
  });

  it('keeps the usual floor while there is no graph or no measured canvas', () => {
    const bounds = { x: 0, y: 0, width: 9000, height: 100 };
    expect(zoomFloor(null, canvas)).toBe(MIN_ZOOM);
    expect(zoomFloor(bounds, null)).toBe(MIN_ZOOM);
    expect(zoomFloor(bounds, { width: 0, height: 0 })).toBe(MIN_ZOOM);
  });

  it('bounds cover every node at its full size, negative positions included', () => {
    expect(boundsOf([], NODE)).toBeNull();
    expect(
      boundsOf(
        [
          { x: -100, y: 20 },
          { x: 300, y: -5 },
        ],
        NODE,
      ),
    ).toEqual({ x: -100, y: -5, width: 620, height: 101 });
  });
});
