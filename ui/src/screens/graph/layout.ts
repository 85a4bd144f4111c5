// Layered layout requests for the layout engine, and reading its answer back.
// Pure: no worker, no React, so both maps and the tests share one definition.
import { own } from '../../core/own';

export interface LayoutGraphNode {
  id: string;
  width: number;
  height: number;
  layoutOptions?: Record<string, string>;
}

export interface LayoutGraphEdge {
  id: string;
  sources: [string];
  targets: [string];
}

/** The graph handed to the engine (its JSON graph shape). */
export interface LayoutGraph {
  id: string;
  layoutOptions: Record<string, string>;
  children: LayoutGraphNode[];
  edges: LayoutGraphEdge[];
}

export interface XY {
  x: number;
  y: number;
}

export type Positions = Record<string, XY>;

export interface LayoutNodeInput {
  id: string;
  width?: number;
  height?: number;
  /** Partition index; only used by the map layout. */
  partition?: number;
}

export interface LayoutEdgeInput {
  source: string;
  target: string;
}

export const DEFAULT_NODE_WIDTH = 220;
export const DEFAULT_NODE_HEIGHT = 76;

/** The tiered map layout of the system map: partitions run left to right in tier order. */
export const MAP_LAYOUT_OPTIONS: Readonly<Record<string, string>> = {
  'elk.algorithm': 'layered',
  'elk.direction': 'RIGHT',
  'elk.layered.spacing.nodeNodeBetweenLayers': '110',
  'elk.spacing.nodeNode': '28',
  'elk.layered.nodePlacement.strategy': 'BRANDES_KOEPF',
  'elk.partitioning.activate': 'true',
  // The engine lays out each connected component on its own by default, so a node without links
  // (say a monitor) would start its own column at the left whatever its tier. One layering for
  // the whole map keeps the tier columns true for every node.
  'elk.separateConnectedComponents': 'false',
};

/** The plain layered layout (code map): engine's own node placement, no partitions. */
export const PLAIN_LAYOUT_OPTIONS: Readonly<Record<string, string>> = {
  'elk.algorithm': 'layered',
  'elk.direction': 'RIGHT',
  'elk.layered.spacing.nodeNodeBetweenLayers': '64',
  'elk.spacing.nodeNode': '24',
};

/** From this many nodes on, a layout trades a little crossing reduction for time. */
export const LARGE_LAYOUT_FROM = 150;

/**
 * How hard the engine works; the options each request fixes above are left as they are. The
 * canvas draws its own curves and never reads the engine's edge routes, so the cheapest routing
 * does: orthogonal routing took about half the time and widened the gaps between layers beyond
 * the set spacing. On large graphs the layering is longest-path instead of network simplex, with
 * one crossing-minimisation pass: at 1,000 nodes about five times faster for some 3 % more
 * crossings. (Greedy switching is already off above 40 nodes.)
 */
export function effortOptions(nodeCount: number): Record<string, string> {
  const options: Record<string, string> = { 'elk.edgeRouting': 'POLYLINE' };
  if (nodeCount >= LARGE_LAYOUT_FROM) {
    options['elk.layered.layering.strategy'] = 'LONGEST_PATH_SOURCE';
    options['elk.layered.thoroughness'] = '1';
  }
  return options;
}

/**
 * Keeps only edges whose both ends are nodes of the request, numbered e0, e1, … in that
 * filtered order. A dangling edge would make the engine fail the whole layout.
 */
export function layoutEdges(
  nodeIds: ReadonlySet<string>,
  edges: readonly LayoutEdgeInput[],
): LayoutGraphEdge[] {
  const out: LayoutGraphEdge[] = [];
  for (const edge of edges) {
    if (!nodeIds.has(edge.source) || !nodeIds.has(edge.target)) continue;
    out.push({ id: `e${out.length}`, sources: [edge.source], targets: [edge.target] });
  }
  return out;
}

function layoutNodes(nodes: readonly LayoutNodeInput[], partitioned: boolean): LayoutGraphNode[] {
  return nodes.map((node) => {
    const out: LayoutGraphNode = {
      id: node.id,
      width: node.width ?? DEFAULT_NODE_WIDTH,
      height: node.height ?? DEFAULT_NODE_HEIGHT,
    };
    if (partitioned)
      out.layoutOptions = { 'elk.partitioning.partition': String(node.partition ?? -1) };
    return out;
  });
}

/** Map layout: every node 220 × 76, its partition the index of its tier. */
export function mapLayoutRequest(
  nodes: readonly LayoutNodeInput[],
  edges: readonly LayoutEdgeInput[],
): LayoutGraph {
  const sized = nodes.map((n) => ({
    ...n,
    width: DEFAULT_NODE_WIDTH,
    height: DEFAULT_NODE_HEIGHT,
  }));
  return {
    id: 'root',
    layoutOptions: { ...effortOptions(nodes.length), ...MAP_LAYOUT_OPTIONS },
    children: layoutNodes(sized, true),
    edges: layoutEdges(new Set(nodes.map((n) => n.id)), edges),
  };
}

/** Plain layout: node sizes from the caller (220 × 76 when not given). */
export function plainLayoutRequest(
  nodes: readonly LayoutNodeInput[],
  edges: readonly LayoutEdgeInput[],
): LayoutGraph {
  return {
    id: 'root',
    layoutOptions: { ...effortOptions(nodes.length), ...PLAIN_LAYOUT_OPTIONS },
    children: layoutNodes(nodes, false),
    edges: layoutEdges(new Set(nodes.map((n) => n.id)), edges),
  };
}

/** Top-left corner per node id from the engine's answer; a missing coordinate counts as 0. */
export function positionsOf(result: {
  children?: readonly { id: string; x?: number; y?: number }[];
}): Positions {
  const out: Positions = {};
  for (const child of result.children ?? []) {
    // Defined, not assigned: an id such as "__proto__" must become a key like any other.
    Object.defineProperty(out, child.id, {
      value: {
        x: typeof child.x === 'number' && Number.isFinite(child.x) ? child.x : 0,
        y: typeof child.y === 'number' && Number.isFinite(child.y) ? child.y : 0,
      },
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return out;
}

/** Where the layout placed a node; undefined when it has not (yet) placed it. */
export function placedAt(positions: Positions | null, id: string): XY | undefined {
  return positions ? own(positions, id) : undefined;
}
