import ELK from 'elkjs/lib/elk.bundled.js';
import { describe, expect, it } from 'vitest';
import {
  LARGE_LAYOUT_FROM,
  mapLayoutRequest,
  placedAt,
  plainLayoutRequest,
  positionsOf,
} from './layout';

describe('layout requests', () => {
  const edges = [
    { source: 'a', target: 'b' },
    { source: 'a', target: 'ghost' },
    { source: 'ghost', target: 'b' },
    { source: 'b', target: 'c' },
  ];

  it('map layout: partitions, fixed sizes, filtered edges numbered in order', () => {
    const graph = mapLayoutRequest(
      [
        { id: 'a', partition: 0 },
        { id: 'b', partition: 3, width: 10 },
        { id: 'c', partition: -1 },
      ],
      edges,
    );
    expect(graph.children).toEqual([
      { id: 'a', width: 220, height: 76, layoutOptions: { 'elk.partitioning.partition': '0' } },
      { id: 'b', width: 220, height: 76, layoutOptions: { 'elk.partitioning.partition': '3' } },
      { id: 'c', width: 220, height: 76, layoutOptions: { 'elk.partitioning.partition': '-1' } },
    ]);
    expect(graph.edges).toEqual([
      { id: 'e0', sources: ['a'], targets: ['b'] },
      { id: 'e1', sources: ['b'], targets: ['c'] },
    ]);
  });

  it('plain layout: caller sizes with a 220 × 76 default, filtered edges', () => {
    const graph = plainLayoutRequest([{ id: 'a', width: 200, height: 100 }, { id: 'b' }], edges);
    expect(graph.children).toEqual([
      { id: 'a', width: 200, height: 100 },
      { id: 'b', width: 220, height: 76 },
    ]);
    expect(graph.edges).toEqual([{ id: 'e0', sources: ['a'], targets: ['b'] }]);
  });

  it('large graphs get the quicker layering and crossing passes, with the fixed options kept', () => {
    const many = Array.from({ length: LARGE_LAYOUT_FROM }, (_, i) => ({ id: `n${i}` }));
    const small = mapLayoutRequest(many.slice(1), []).layoutOptions;
    const large = mapLayoutRequest(many, []).layoutOptions;
    expect(small['elk.layered.layering.strategy']).toBeUndefined();
    expect(large['elk.layered.layering.strategy']).toBeDefined();
    expect(large['elk.layered.thoroughness']).toBeDefined();
    expect(large).toMatchObject(small);
    expect(plainLayoutRequest(many, []).layoutOptions['elk.layered.thoroughness']).toBe(
      large['elk.layered.thoroughness'],
    );
  });

  it('reads positions; missing or broken coordinates count as 0; any id is a plain key', () => {
    const positions = positionsOf({
      children: [
        { id: 'a', x: 5, y: 7 },
        { id: 'b' },
        { id: 'c', x: Number.NaN, y: 2 },
        { id: '__proto__', x: 1, y: 1 },
      ],
    });
    expect(placedAt(positions, 'a')).toEqual({ x: 5, y: 7 });
    expect(placedAt(positions, 'b')).toEqual({ x: 0, y: 0 });
    expect(placedAt(positions, 'c')).toEqual({ x: 0, y: 2 });
    expect(placedAt(positions, '__proto__')).toEqual({ x: 1, y: 1 });
    expect(Object.getPrototypeOf(positions)).toBe(Object.prototype);
    // Names of inherited members are not positions of nodes the layout has not placed.
    expect(placedAt(positions, 'constructor')).toBeUndefined();
    expect(placedAt(null, 'a')).toBeUndefined();
    expect(positionsOf({})).toEqual({});
  });
});

describe('layout engine on our requests', () => {
  it('puts partitions left to right in tier order even against the link direction', async () => {
    // db → web would put db first without partitions; the tiers must win.
    const graph = mapLayoutRequest(
      [
        { id: 'db', partition: 3 },
        { id: 'web', partition: 1 },
        { id: 'edge', partition: 0 },
        { id: 'odd', partition: -1 },
      ],
      [
        { source: 'db', target: 'web' },
        { source: 'edge', target: 'web' },
        { source: 'odd', target: 'db' },
        { source: 'web', target: 'missing' },
      ],
    );
    const positions = positionsOf(await new ELK().layout(graph));
    expect(Object.keys(positions).sort()).toEqual(['db', 'edge', 'odd', 'web']);
    expect(positions.edge!.x).toBeLessThan(positions.web!.x);
    expect(positions.web!.x).toBeLessThan(positions.db!.x);
    // Layers are 220 wide and 110 apart.
    expect(positions.web!.x - positions.edge!.x).toBeGreaterThanOrEqual(330);
  });

  it('a large map keeps every tier in its own column, left to right', async () => {
    // Links mostly run against the tier order, the case the quicker layering must still get right.
    const nodes = Array.from({ length: LARGE_LAYOUT_FROM }, (_, i) => ({
      id: `n${i}`,
      partition: i % 7,
    }));
    const links = nodes.slice(1).map((n, i) => ({ source: n.id, target: nodes[i]!.id }));
    const positions = positionsOf(await new ELK().layout(mapLayoutRequest(nodes, links)));
    const column = (tier: number) =>
      nodes.filter((n) => n.partition === tier).map((n) => positions[n.id]!.x);
    for (let tier = 1; tier < 7; tier++) {
      expect(Math.min(...column(tier))).toBeGreaterThan(Math.max(...column(tier - 1)));
    }
  });

  it('a node without links still stands in its tier column', async () => {
    const graph = mapLayoutRequest(
      [
        { id: 'domain', partition: 0 },
        { id: 'api', partition: 2 },
        { id: 'monitor', partition: 6 },
      ],
      [{ source: 'domain', target: 'api' }],
    );
    const positions = positionsOf(await new ELK().layout(graph));
    expect(positions.api!.x).toBeGreaterThan(positions.domain!.x);
    expect(positions.monitor!.x).toBeGreaterThan(positions.api!.x);
  });

  it('plain layout follows the link direction', async () => {
    const graph = plainLayoutRequest(
      [
        { id: 'c', width: 200, height: 100 },
        { id: 'a', width: 200, height: 100 },
        { id: 'b', width: 200, height: 100 },
      ],
      [
        { source: 'a', target: 'b' },
        { source: 'b', target: 'c' },
      ],
    );
    const positions = positionsOf(await new ELK().layout(graph));
    expect(positions.b!.x - positions.a!.x).toBe(264);
    expect(positions.c!.x - positions.b!.x).toBe(264);
  });
});
