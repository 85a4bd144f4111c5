import { memo } from 'react';
import { GAUGE_COLOURS, arcPath, gaugeColour, gaugeFraction } from './gauge';

export interface GaugeProps {
  value?: number;
  max?: number;
  unit?: string;
  label: string;
  warning?: number;
  critical?: number;
}

/** Half-circle gauge; its colour turns at the warning and critical thresholds. */
export const Gauge = memo(function Gauge({ value, max = 100, unit = '%', label, warning = 70, critical = 90 }: GaugeProps) {
  if (value === undefined || !Number.isFinite(value)) {
    return <div className="tm-gauge-none">{`${label}: not measured`}</div>;
  }
  const fraction = gaugeFraction(value, max);
  const rounded = Math.round(value);
  return (
    <div className="tm-gauge">
      <svg viewBox="0 0 100 58" role="img" aria-label={`${label}: ${rounded}${unit}`}>
        <path d={arcPath(50, 50)} fill="none" style={{ stroke: 'var(--bg4)' }} strokeWidth={9} strokeLinecap="round" />
        {fraction > 0 ? (
          <path
            className="tm-gauge-fill"
            d={arcPath(50, 50, fraction)}
            fill="none"
            style={{ stroke: GAUGE_COLOURS[gaugeColour(value, warning, critical)] }}
            strokeWidth={9}
            strokeLinecap="round"
          />
        ) : null}
        <text x={50} y={48} textAnchor="middle" className="tm-gauge-text">
          {rounded}
          <tspan className="tm-gauge-unit">{unit}</tspan>
        </text>
      </svg>
      <div className="tm-gauge-label">{label}</div>
    </div>
  );
});
