// Drawing a large map: the real canvas with the map's node views, mounted at a fitted first view,
// then zoomed in step by step with its own controls. Times each from the change to the second
// frame after it (the frame that shows it), with and without keeping only visible elements.
import { createRoot } from 'react-dom/client';
import '../../ui/src/assets/app.css';
import '../../ui/src/screens/system-map/SystemMap.css';
import { GraphCanvas } from '../../ui/src/screens/graph/GraphCanvas';
import {
  canvasEdges,
  canvasNodes,
  emptyCache,
} from '../../ui/src/screens/system-map/canvasContent';
import {
  MAP_NODE_HEIGHT,
  MAP_NODE_WIDTH,
  MapNode,
  type MapFlowNode,
} from '../../ui/src/screens/system-map/MapNode';
import { mapContent } from '../../ui/src/screens/system-map/topology';
import { syntheticTopology } from '../layout-topology';
import { watchMainThread } from './watch';

const NODE_TYPES = { component: MapNode };
const NODE_SIZE = { width: MAP_NODE_WIDTH, height: MAP_NODE_HEIGHT };

const frames = () =>
  new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));

export interface DrawResult {
  firstDrawMs: number;
  /** Until every node of the fitted first view is in the page (a large map arrives in slices). */
  completeMs: number;
  /** Longest main-thread task (Chromium only) and timer gap from the render to completion. */
  longestTaskMs: number;
  longestTimerGapMs: number;
  nodesInPage: number;
  /** The first node's drawn size and the first label's text box beside its background's size. */
  nodeBox: string;
  labelBox: string;
  zoomStepMs: number[];
  nodesInPageZoomed: number;
  /** The viewport's transform at the end, to show the zoom steps took effect. */
  viewport: string;
}

export async function drawBench(
  nodeCount: number,
  visibleOnly: boolean,
  sliced = true,
): Promise<DrawResult> {
  const snapshot = syntheticTopology(nodeCount, nodeCount * 2, 7);
  // Columns of 30 nodes, spaced as the layout spaces them: drawing cost does not depend on where
  // the engine would have put each node.
  const positions = Object.fromEntries(
    snapshot.nodes.map((n, i) => [n.id, { x: Math.floor(i / 30) * 330, y: (i % 30) * 104 }]),
  );
  const content = mapContent(snapshot, undefined);
  const cache = emptyCache();
  const nodes = canvasNodes(content, positions, cache);
  const edges = canvasEdges(content, positions, cache);
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px';
  document.body.append(host);
  const root = createRoot(host);
  const t0 = performance.now();
  let firstDrawMs = 0;
  const watched = await watchMainThread(async () => {
    root.render(
      <GraphCanvas<MapFlowNode>
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        nodeSize={NODE_SIZE}
        minimapColor={() => '#26252c'}
        visibleOnlyFrom={visibleOnly ? 0 : Infinity}
        slicedFrom={sliced ? undefined : Infinity}
      />,
    );
    await frames();
    firstDrawMs = performance.now() - t0;
    // The fitted first view shows every node.
    while (host.querySelectorAll('.react-flow__node').length < nodeCount) {
      if (performance.now() - t0 > 120_000) break;
      await new Promise((r) => setTimeout(r, 5));
    }
    await frames();
  });
  const completeMs = performance.now() - t0;
  const nodesInPage = host.querySelectorAll('.react-flow__node').length;
  // The size the map gives its nodes and labels must be the size they are drawn at.
  const first = host.querySelector<HTMLElement>('.react-flow__node');
  const nodeBox = first ? `${first.offsetWidth}x${first.offsetHeight}` : 'none';
  const text = host.querySelector<SVGTextElement>('.react-flow__edge-text');
  const bg = text?.parentElement?.querySelector('rect');
  const labelBox =
    text && bg
      ? `text ${text.getBBox().width.toFixed(1)}x${text.getBBox().height.toFixed(1)}, background ${bg.getAttribute('width')}x${bg.getAttribute('height')}`
      : 'none';
  const zoomStepMs: number[] = [];
  for (let i = 0; i < 8; i++) {
    const t = performance.now();
    (host.querySelector('.react-flow__controls-zoomin') as HTMLButtonElement).click();
    // The controls zoom with a short transition; wait it out, then for the frame after it.
    await new Promise((r) => setTimeout(r, 250));
    await frames();
    zoomStepMs.push(performance.now() - t - 250);
  }
  const nodesInPageZoomed = host.querySelectorAll('.react-flow__node').length;
  const viewport =
    (host.querySelector('.react-flow__viewport') as HTMLElement | null)?.style.transform ?? '';
  root.unmount();
  host.remove();
  return {
    firstDrawMs,
    completeMs,
    longestTaskMs: watched.longest,
    longestTimerGapMs: watched.gap,
    nodesInPage,
    nodeBox,
    labelBox,
    zoomStepMs,
    nodesInPageZoomed,
    viewport,
  };
}
