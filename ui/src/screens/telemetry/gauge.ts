/** Gauge arithmetic: fill share, threshold colour and the half-circle arc. */

export const GAUGE_RADIUS = 40;

export type GaugeColour = 'critical' | 'warning' | 'ok';

export const GAUGE_COLOURS: Record<GaugeColour, string> = {
  critical: 'var(--crt)',
  warning: 'var(--wn)',
  ok: 'var(--okt)',
};

export function gaugeFraction(value: number, maximum: number): number {
  if (!(maximum > 0)) return value > 0 ? 1 : 0;
  return Math.min(1, Math.max(0, value / maximum));
}

export function gaugeColour(value: number, warning: number, critical: number): GaugeColour {
  if (value >= critical) return 'critical';
  if (value >= warning) return 'warning';
  return 'ok';
}

/**
 * The arc from the left end over the top to the right end, centred at (cx, cy); `fraction`
 * of it when given. Written as an SVG path.
 */
export function arcPath(cx: number, cy: number, fraction = 1): string {
  const r = GAUGE_RADIUS;
  const angle = Math.PI * (1 - fraction);
  const x = cx + r * Math.cos(angle);
  const y = cy - r * Math.sin(angle);
  const fmt = (n: number) => String(Math.round(n * 100) / 100);
  return `M${fmt(cx - r)},${fmt(cy)} A${r},${r} 0 0 1 ${fmt(x)},${fmt(y)}`;
}
