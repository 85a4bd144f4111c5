// The graph canvas both maps draw on. Loaded only inside the maps' lazy chunks.
import '@xyflow/react/dist/style.css';
import './GraphCanvas.css';
import {
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  ReactFlow,
  type Edge,
  type Node,
  type NodeTypes,
} from '@xyflow/react';
import { useCallback } from 'react';

export interface GraphCanvasProps<N extends Node> {
  nodes: N[];
  edges: Edge[];
  /** Defined at module scope by the caller, so the canvas does not rebuild its node views. */
  nodeTypes: NodeTypes;
  onNodeClick?: (node: N) => void;
  onPaneClick?: () => void;
  /** Fill of each node in the overview minimap; no minimap when absent. */
  minimapColor?: (node: N) => string;
  className?: string;
  ariaLabel?: string;
}

const PRO_OPTIONS = { hideAttribution: true };
// Pixels around the fitted graph (a bare number is pixels in this canvas, not a fraction).
const FIT_VIEW_OPTIONS = { padding: 24 };

export function GraphCanvas<N extends Node>({
  nodes,
  edges,
  nodeTypes,
  onNodeClick,
  onPaneClick,
  minimapColor,
  className,
  ariaLabel,
}: GraphCanvasProps<N>) {
  const handleNodeClick = useCallback((_: unknown, node: N) => onNodeClick?.(node), [onNodeClick]);
  return (
    <div
      className={`graph-canvas${className ? ` ${className}` : ''}`}
      aria-label={ariaLabel}
      role="group"
    >
      <ReactFlow<N, Edge>
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        onNodeClick={handleNodeClick}
        onPaneClick={onPaneClick}
        fitView
        fitViewOptions={FIT_VIEW_OPTIONS}
        minZoom={0.2}
        nodesDraggable={false}
        nodesConnectable={false}
        elementsSelectable={false}
        edgesReconnectable={false}
        deleteKeyCode={null}
        forceColorMode="dark"
        proOptions={PRO_OPTIONS}
      >
        <Background variant={BackgroundVariant.Dots} gap={24} size={1} />
        <Controls showInteractive={false} />
        {minimapColor && <MiniMap<N> nodeColor={minimapColor} pannable zoomable />}
      </ReactFlow>
    </div>
  );
}
