// The graph canvas both maps draw on. Loaded only inside the maps' lazy chunks.
import '@xyflow/react/dist/style.css';
import './GraphCanvas.css';
import {
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  ReactFlow,
  Position,
  type Edge,
  type EdgeTypes,
  type Node,
  type NodeTypes,
} from '@xyflow/react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type RefObject,
} from 'react';
import { LinkEdge } from './LinkEdge';
import { boundsOf, FIT_PADDING, fittedViewport, MAX_ZOOM, zoomFloor, type Size } from './fit';

export interface GraphCanvasProps<N extends Node> {
  /** The nodes that have a position; the canvas stays empty while there are none. */
  nodes: N[];
  edges: Edge[];
  /** Defined at module scope by the caller, so the canvas does not rebuild its node views. */
  nodeTypes: NodeTypes;
  /** The size every node was laid out at: the first fit is computed from it. */
  nodeSize: Size;
  onNodeClick?: (node: N) => void;
  onPaneClick?: () => void;
  /** Fill of each node in the overview minimap; no minimap when absent. */
  minimapColor?: (node: N) => string;
  /** Progress shown over the canvas ("Laying out 300 components…"); none when absent. */
  status?: string | null;
  /** From this many nodes on, only what the viewport shows is kept in the page. */
  visibleOnlyFrom?: number;
  /** From this many nodes on, the canvas receives them a slice per frame. */
  slicedFrom?: number;
  className?: string;
  ariaLabel?: string;
}

const PRO_OPTIONS = { hideAttribution: true };
const EDGE_TYPES: EdgeTypes = { default: LinkEdge };
// The handles' box as the canvas styles them (6 px and a 1 px border), centred on the node's side.
const HANDLE = 8;

/**
 * The node with the size it is drawn at and where its two handles sit, so the canvas can draw its
 * links at once instead of measuring every node in the page first. Should a node be drawn at
 * another size after all, the canvas's own size watch still measures it and corrects both.
 */
export function withKnownSize<N extends Node>(node: N, size: Size): N {
  const y = size.height / 2 - HANDLE / 2;
  return {
    ...node,
    measured: { width: size.width, height: size.height },
    handles: [
      {
        id: null,
        type: 'target',
        position: Position.Left,
        x: -HANDLE / 2,
        y,
        width: HANDLE,
        height: HANDLE,
      },
      {
        id: null,
        type: 'source',
        position: Position.Right,
        x: size.width - HANDLE / 2,
        y,
        width: HANDLE,
        height: HANDLE,
      },
    ],
  };
}
// Pixels around the fitted graph (a bare number is pixels in this canvas, not a fraction).
const FIT_VIEW_OPTIONS = { padding: FIT_PADDING };
// From this many nodes on, only what the viewport shows is kept in the page once measured.
export const VISIBLE_ONLY_FROM = 150;

// From this many nodes on, the canvas is handed its nodes a slice per frame: mounting a thousand
// node views in one go blocks the page for seconds; in slices the first nodes show sooner and the
// page answers between them. Smaller slices keep each frame's work shorter (at 1,000 nodes a slice
// of 100 about halves the longest task of 250) for about a second more in all.
export const SLICED_FROM = 150;
export const SLICE = 100;

/**
 * How many of `count` nodes the canvas has now: all of a small graph; of a large one, one more
 * slice each frame until all are there. A graph that grows later is completed the same way.
 */
export function useRevealedCount(count: number, from = SLICED_FROM, slice = SLICE): number {
  const [shown, setShown] = useState(() => (count >= from ? Math.min(count, slice) : count));
  const done = count < from || shown >= count;
  useEffect(() => {
    if (done) return;
    const frame = requestAnimationFrame(() => setShown((s) => Math.min(count, s + slice)));
    return () => cancelAnimationFrame(frame);
  }, [done, shown, count, slice]);
  return done ? count : shown;
}

/**
 * The nodes with their known size, one copy per node object: the caller keeps unchanged nodes
 * across updates, and so does this, so the canvas does not redraw nodes that are already in.
 */
export function useKnownSizes<N extends Node>(nodes: N[], size: Size): N[] {
  const copies = useRef({ size, of: new WeakMap<N, N>() });
  if (copies.current.size !== size) copies.current = { size, of: new WeakMap() };
  const { of } = copies.current;
  return useMemo(
    () =>
      nodes.map((n) => {
        let sized = of.get(n);
        if (!sized) {
          sized = withKnownSize(n, size);
          of.set(n, sized);
        }
        return sized;
      }),
    [nodes, size, of],
  );
}

/** The canvas's own size, read before its first paint and followed on resizes. */
function useBoxSize(box: RefObject<HTMLDivElement | null>): Size | null {
  const [size, setSize] = useState<Size | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const read = () => {
      const rect = el.getBoundingClientRect();
      setSize((s) =>
        s && s.width === rect.width && s.height === rect.height
          ? s
          : { width: rect.width, height: rect.height },
      );
    };
    read();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, [box]);
  return size;
}

export function GraphCanvas<N extends Node>({
  nodes,
  edges,
  nodeTypes,
  nodeSize,
  onNodeClick,
  onPaneClick,
  minimapColor,
  status,
  visibleOnlyFrom = VISIBLE_ONLY_FROM,
  slicedFrom = SLICED_FROM,
  className,
  ariaLabel,
}: GraphCanvasProps<N>) {
  const box = useRef<HTMLDivElement>(null);
  const size = useBoxSize(box);
  const handleNodeClick = useCallback((_: unknown, node: N) => onNodeClick?.(node), [onNodeClick]);
  const bounds = useMemo(
    () =>
      boundsOf(
        nodes.map((n) => n.position),
        nodeSize,
      ),
    [nodes, nodeSize],
  );
  const measured = size !== null && size.width > 0 && size.height > 0;
  // Read by the canvas once, when it is created with the first positions.
  const firstView = bounds && measured ? fittedViewport(bounds, size) : undefined;
  const placed = nodes.length > 0 && size !== null;
  // The first view above is fitted to every node; only what the canvas has drawn comes in slices.
  const revealed = useRevealedCount(nodes.length, slicedFrom);
  const sizedNodes = useKnownSizes(nodes, nodeSize);
  const drawnNodes = useMemo(
    () => (revealed >= sizedNodes.length ? sizedNodes : sizedNodes.slice(0, revealed)),
    [sizedNodes, revealed],
  );
  const drawnEdges = useMemo(() => {
    if (drawnNodes === sizedNodes) return edges;
    const ids = new Set(drawnNodes.map((n) => n.id));
    return edges.filter((e) => ids.has(e.source) && ids.has(e.target));
  }, [drawnNodes, sizedNodes, edges]);

  return (
    <div
      ref={box}
      className={`graph-canvas${className ? ` ${className}` : ''}`}
      aria-label={ariaLabel}
      role="group"
    >
      {placed && (
        <ReactFlow<N, Edge>
          nodes={drawnNodes}
          edges={drawnEdges}
          nodeTypes={nodeTypes}
          edgeTypes={EDGE_TYPES}
          onNodeClick={handleNodeClick}
          onPaneClick={onPaneClick}
          defaultViewport={firstView}
          // Without a measured box (a hidden canvas) the canvas fits itself once it has one.
          fitView={firstView === undefined}
          fitViewOptions={FIT_VIEW_OPTIONS}
          minZoom={zoomFloor(bounds, measured ? size : null)}
          maxZoom={MAX_ZOOM}
          onlyRenderVisibleElements={nodes.length >= visibleOnlyFrom}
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
      )}
      {status && (
        <div className={`graph-canvas-status${nodes.length ? ' over' : ''}`} role="status">
          {status}
        </div>
      )}
    </div>
  );
}
