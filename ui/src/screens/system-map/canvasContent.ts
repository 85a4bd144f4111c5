// Turns one poll's map content into canvas nodes and links, reusing the previous objects when
// nothing about them changed so that unchanged node views are not redrawn. Nodes the layout has
// not placed yet (new since the positions shown) are left out with their links until it has.
import type { Edge } from '@xyflow/react';
import { placedAt, type Positions } from '../graph/layout';
import type { MapFlowNode } from './MapNode';
import { kindLabel, nodeDetailLine, type MapContent } from './topology';

export interface CanvasCache {
  nodes: Map<string, MapFlowNode>;
  edges: Map<string, Edge>;
}

export function emptyCache(): CanvasCache {
  return { nodes: new Map(), edges: new Map() };
}

export function canvasNodes(
  content: MapContent,
  positions: Positions | null,
  cache: CanvasCache,
): MapFlowNode[] {
  const next = new Map<string, MapFlowNode>();
  const out: MapFlowNode[] = [];
  for (const { id, data } of content.nodes) {
    const position = placedAt(positions, id);
    if (!position) continue;
    const view = {
      kind: data.node.kind,
      kindLabel: kindLabel(data.node.kind ?? ''),
      name: data.node.name,
      line: nodeDetailLine(data.node),
      state: data.state,
      hover: data.hover,
    };
    const old = cache.nodes.get(id);
    const same =
      old &&
      old.position.x === position.x &&
      old.position.y === position.y &&
      (Object.keys(view) as (keyof typeof view)[]).every((k) => old.data[k] === view[k]);
    const node: MapFlowNode = same ? old : { id, type: 'component', position, data: view };
    next.set(id, node);
    out.push(node);
  }
  cache.nodes = next;
  return out;
}

export function canvasEdges(
  content: MapContent,
  positions: Positions | null,
  cache: CanvasCache,
): Edge[] {
  const next = new Map<string, Edge>();
  const out: Edge[] = [];
  for (const link of content.links) {
    if (!placedAt(positions, link.source) || !placedAt(positions, link.target)) continue;
    const old = cache.edges.get(link.id);
    const same =
      old &&
      old.source === link.source &&
      old.target === link.target &&
      old.label === link.label &&
      old.animated === link.animated &&
      old.className === link.className;
    const edge: Edge = same
      ? old
      : {
          id: link.id,
          source: link.source,
          target: link.target,
          label: link.label,
          animated: link.animated,
          className: link.className,
          zIndex: link.hot ? 1 : 0,
        };
    next.set(link.id, edge);
    out.push(edge);
  }
  cache.edges = next;
  return out;
}
