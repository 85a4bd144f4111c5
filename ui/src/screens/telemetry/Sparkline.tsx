import { memo, useId, useRef, useState, type PointerEvent } from 'react';
import { MARKER_COLOURS, type MarkerTone } from './status';
import { SPARK_WIDTH, formatValue, nearestIndex, sparkGeometry, timeAtX } from './sparkline';
import type { Point } from './types';

export interface SparklineProps {
  points: readonly Point[];
  label: string;
  unit?: string;
  tone?: MarkerTone;
  height?: number;
  min?: number;
  max?: number;
  format?: (v: number) => string;
}

/** A small line chart of one series, with a marker that follows the pointer in time. */
export const Sparkline = memo(function Sparkline({
  points,
  label,
  unit = '',
  tone = 'neutral',
  height = 40,
  min,
  max,
  format = formatValue,
}: SparklineProps) {
  const gradient = useId();
  const box = useRef<HTMLDivElement>(null);
  const [hover, setHover] = useState<number | null>(null);

  if (points.length <= 1) {
    return (
      <div className="tm-spark tm-spark-empty" style={{ height }}>
        {points.length === 0 ? 'No samples yet' : `${format(points[0]![1])}${unit}`}
      </div>
    );
  }

  const g = sparkGeometry(points, height, { min, max });
  const lastIndex = points.length - 1;
  const at = hover !== null && hover <= lastIndex ? hover : lastIndex;
  const [mx, my] = g.coords[at]!;
  const onMove = (e: PointerEvent) => {
    const rect = box.current?.getBoundingClientRect();
    if (!rect || rect.width <= 0) return;
    const x = ((e.clientX - rect.left) / rect.width) * SPARK_WIDTH;
    setHover(nearestIndex(points, timeAtX(x, g.t0, g.span)));
  };
  const shown = points[at]!;
  const hoverText =
    hover !== null ? `${format(shown[1])}${unit} at ${new Date(shown[0] * 1000).toLocaleTimeString()}` : undefined;

  return (
    <div
      ref={box}
      className="tm-spark"
      style={{ height }}
      role="img"
      aria-label={`${label}: ${format(points[lastIndex]![1])}${unit} now, ${points.length} samples`}
      title={hoverText}
      onPointerMove={onMove}
      onPointerLeave={() => setHover(null)}
    >
      <svg viewBox={`0 0 ${SPARK_WIDTH} ${height}`} preserveAspectRatio="none" width="100%" height={height} aria-hidden="true">
        <defs>
          <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--t2)" stopOpacity="0.22" />
            <stop offset="1" stopColor="var(--t2)" stopOpacity="0" />
          </linearGradient>
        </defs>
        <path d={g.area} fill={`url(#${gradient})`} stroke="none" />
        <polyline
          points={g.line}
          fill="none"
          stroke="var(--t2)"
          strokeWidth={1.6}
          strokeLinejoin="round"
          strokeLinecap="round"
          vectorEffect="non-scaling-stroke"
        />
        {hover !== null ? (
          <line
            className="tm-guide"
            x1={mx}
            x2={mx}
            y1={0}
            y2={height}
            stroke="var(--t3)"
            strokeWidth={1}
            strokeDasharray="3 3"
            vectorEffect="non-scaling-stroke"
          />
        ) : null}
      </svg>
      {/* The marker sits outside the stretched drawing so it stays a circle at any width. */}
      <span
        className="tm-marker"
        style={{
          left: `${(mx / SPARK_WIDTH) * 100}%`,
          top: `${(my / height) * 100}%`,
          background: MARKER_COLOURS[tone],
        }}
      />
      {hoverText ? <span className="tm-spark-tip">{hoverText}</span> : null}
    </div>
  );
});
