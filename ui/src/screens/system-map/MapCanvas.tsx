import { useMemo, useRef } from 'react';
import { themeColour } from '../../frame/theme';
import { GraphCanvas } from '../graph/GraphCanvas';
import { useGraphLayout } from '../graph/useGraphLayout';
import { canvasEdges, canvasNodes, emptyCache } from './canvasContent';
import { MapNode, type MapFlowNode } from './MapNode';
import {
  mapContent,
  mapLayoutOf,
  type LiveStates,
  type NodeState,
  type TopologySnapshot,
} from './topology';

const NODE_TYPES = { component: MapNode };

const STATE_COLOUR: Record<NodeState, string> = {
  incident: '--cr',
  warning: '--wn',
  ok: '--okt',
  idle: '--bg4',
};

function minimapColour(node: MapFlowNode): string {
  return themeColour(STATE_COLOUR[node.data.state]) || '#26252c';
}

export function MapCanvas({
  snapshot,
  live,
  onSelect,
}: {
  snapshot: TopologySnapshot;
  live: LiveStates | undefined;
  onSelect: (id: string) => void;
}) {
  // Laid out again only for a new discovery; polls of the same version only recolour.
  const layout = useGraphLayout(String(snapshot.version), () => mapLayoutOf(snapshot));
  const cache = useRef(emptyCache());
  const content = useMemo(() => mapContent(snapshot, live), [snapshot, live]);
  const nodes = useMemo(
    () => canvasNodes(content, layout.positions, cache.current),
    [content, layout.positions],
  );
  const edges = useMemo(() => canvasEdges(content, cache.current), [content]);

  return (
    <div className="sysmap-canvas-wrap">
      {layout.error && (
        <div className="banner bad" role="alert">
          Could not lay out the map: {layout.error}
        </div>
      )}
      {/* A new canvas once positions exist, so its fit-to-view sees the laid-out graph. */}
      <GraphCanvas<MapFlowNode>
        key={layout.positions ? 'laid-out' : 'unplaced'}
        className="sysmap-canvas"
        ariaLabel="System map"
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        onNodeClick={(node) => onSelect(node.id)}
        minimapColor={minimapColour}
      />
    </div>
  );
}
