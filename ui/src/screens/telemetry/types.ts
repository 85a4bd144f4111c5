/** Telemetry snapshot and live samples as the core sends them. */

export type Point = [number, number];

export interface MetricSeries {
  unit?: string;
  last?: number | null;
  points: Point[];
}

export interface ServiceTelemetry {
  entity: string;
  name: string;
  connector: string;
  kind: string;
  widget: string;
  status: string;
  incident?: string | null;
  availability?: number | null;
  metrics: Record<string, MetricSeries>;
}

export interface TelemetrySnapshot {
  updated_at: number;
  services: ServiceTelemetry[];
}

/** One element of a live "metrics" message's `samples`. */
export interface LiveSample {
  entity: string;
  metric: string;
  unit?: string;
  value: number;
  ts: number;
}

export type TimeRange = '1h' | '6h' | '24h';
