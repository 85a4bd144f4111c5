// The maps' link: the canvas's own curve, with its label sized from font metrics instead of
// measured in the page. The canvas measures each label's box after drawing it and draws it again
// with that size; on a large map that is thousands of forced layouts and second renders.
import { BaseEdge, getBezierPath, Position, useViewportStore, type EdgeProps } from '@xyflow/react';
import { memo } from 'react';

// As the canvas pads and rounds its own labels.
const PAD_X = 2;
const PAD_Y = 4;
const RADIUS = 2;
// The labels' type, as the map's styles set it.
const FONT_SIZE = 10;
const FONT_VAR = '--mono';
const FALLBACK_FAMILY = 'monospace';
// Below this on-screen type size a label cannot be read, only painted: a large map seen whole
// (zoomed far out) leaves its labels out, and they come back as soon as the map is zoomed in.
export const MIN_LABEL_PX = 4;
export const MIN_LABEL_ZOOM = MIN_LABEL_PX / FONT_SIZE;

export interface TextBox {
  width: number;
  height: number;
}

export type MeasureText = (text: string) => TextBox;

let context: OffscreenCanvasRenderingContext2D | null | undefined;
const boxes = new Map<string, TextBox>();

/**
 * The box a label's text takes, from the font's own metrics (a canvas measures without laying out
 * the page). Labels repeat ("calls", "reads"), so each text is measured once.
 */
export function labelBox(text: string): TextBox {
  const known = boxes.get(text);
  if (known) return known;
  if (context === undefined) {
    // An offscreen canvas: never in the page, so measuring with it lays nothing out.
    context =
      typeof OffscreenCanvas === 'undefined' ? null : new OffscreenCanvas(1, 1).getContext('2d');
    if (context) {
      const family = getComputedStyle(document.documentElement).getPropertyValue(FONT_VAR).trim();
      context.font = `${FONT_SIZE}px ${family || FALLBACK_FAMILY}`;
    }
  }
  const m = context?.measureText(text);
  const box = {
    // Without a canvas, a monospace estimate keeps the label's background about right.
    width: m ? m.width : text.length * FONT_SIZE * 0.6,
    height:
      m && Number.isFinite(m.fontBoundingBoxAscent) && m.fontBoundingBoxAscent > 0
        ? m.fontBoundingBoxAscent + m.fontBoundingBoxDescent
        : Math.round(FONT_SIZE * 1.2),
  };
  boxes.set(text, box);
  return box;
}

/** A label's background and text, centred on (x, y), from a known text box. */
export function LinkLabel({
  x,
  y,
  text,
  box,
}: {
  x: number;
  y: number;
  text: string;
  box: TextBox;
}) {
  return (
    <g
      transform={`translate(${x - box.width / 2} ${y - box.height / 2})`}
      className="react-flow__edge-textwrapper"
    >
      <rect
        width={box.width + 2 * PAD_X}
        x={-PAD_X}
        y={-PAD_Y}
        height={box.height + 2 * PAD_Y}
        className="react-flow__edge-textbg"
        rx={RADIUS}
        ry={RADIUS}
      />
      <text className="react-flow__edge-text" y={box.height / 2} dy="0.3em">
        {text}
      </text>
    </g>
  );
}

function LinkEdgeImpl({
  sourceX,
  sourceY,
  targetX,
  targetY,
  sourcePosition = Position.Bottom,
  targetPosition = Position.Top,
  label,
  style,
  markerEnd,
  markerStart,
  interactionWidth,
}: EdgeProps) {
  const [path, labelX, labelY] = getBezierPath({
    sourceX,
    sourceY,
    sourcePosition,
    targetX,
    targetY,
    targetPosition,
  });
  const text = typeof label === 'string' || typeof label === 'number' ? String(label) : '';
  // A yes/no answer, so panning and zooming redraw a link only when it crosses the threshold.
  const readable = useViewportStore((s) => s.transform[2] >= MIN_LABEL_ZOOM);
  return (
    <>
      <BaseEdge
        path={path}
        style={style}
        markerEnd={markerEnd}
        markerStart={markerStart}
        interactionWidth={interactionWidth}
      />
      {text && readable && <LinkLabel x={labelX} y={labelY} text={text} box={labelBox(text)} />}
    </>
  );
}

export const LinkEdge = memo(LinkEdgeImpl);
