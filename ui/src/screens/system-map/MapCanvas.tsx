import { useMemo, useRef } from 'react';
import { themeColour } from '../../frame/theme';
import { GraphCanvas } from '../graph/GraphCanvas';
import type { LayoutWorker } from '../graph/layoutClient';
import { useGraphLayout } from '../graph/useGraphLayout';
import { canvasEdges, canvasNodes, emptyCache } from './canvasContent';
import { MAP_NODE_HEIGHT, MAP_NODE_WIDTH, MapNode, type MapFlowNode } from './MapNode';
import {
  mapContent,
  mapLayoutOf,
  type LiveStates,
  type NodeState,
  type TopologySnapshot,
} from './topology';

const NODE_TYPES = { component: MapNode };
const NODE_SIZE = { width: MAP_NODE_WIDTH, height: MAP_NODE_HEIGHT };

const STATE_COLOUR: Record<NodeState, string> = {
  incident: '--cr',
  warning: '--wn',
  ok: '--okt',
  idle: '--bg4',
};

function minimapColour(node: MapFlowNode): string {
  return themeColour(STATE_COLOUR[node.data.state]);
}

export function MapCanvas({
  snapshot,
  live,
  onSelect,
  layoutWorker,
}: {
  snapshot: TopologySnapshot;
  live: LiveStates | undefined;
  onSelect: (id: string) => void;
  layoutWorker: LayoutWorker;
}) {
  // Laid out again for every new discovery; polls of the same version rebuild an equal
  // request, which the layout recognises, and only recolour.
  const request = useMemo(() => mapLayoutOf(snapshot), [snapshot]);
  const layout = useGraphLayout(request, layoutWorker, String(snapshot.version));
  const cache = useRef(emptyCache());
  const content = useMemo(() => mapContent(snapshot, live), [snapshot, live]);
  const nodes = useMemo(
    () => canvasNodes(content, layout.positions, cache.current),
    [content, layout.positions],
  );
  const edges = useMemo(
    () => canvasEdges(content, layout.positions, cache.current),
    [content, layout.positions],
  );

  return (
    <div className="sysmap-canvas-wrap">
      {layout.error && (
        <div className="banner bad" role="alert">
          Could not lay out the map: {layout.error}
        </div>
      )}
      {/* The canvas is created when the first positions exist, so its fit sees the laid-out graph. */}
      <GraphCanvas<MapFlowNode>
        className="sysmap-canvas"
        ariaLabel="System map"
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        nodeSize={NODE_SIZE}
        onNodeClick={(node) => onSelect(node.id)}
        minimapColor={minimapColour}
        status={layout.layingOut ? `Laying out ${layout.layingOut} components…` : null}
      />
    </div>
  );
}
