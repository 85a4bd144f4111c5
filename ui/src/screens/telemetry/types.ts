/** Telemetry snapshot and live samples as the core sends them. */
import * as v from 'valibot';
import { maybe, num, openEnum, optDict, optList, optNum, optText, text } from '../../core/schema';
import type { MetricSample } from '../../core/types';

export type Point = [number, number];

function isPoint(p: unknown): boolean {
  return Array.isArray(p) && p.length === 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);
}

/**
 * A series' [time, value] pairs. A thousand watched services send over half a million of them at
 * every poll: they are checked in one pass and kept as they came, not parsed pair by pair into
 * copies, which cost the window more than half a second per poll.
 */
const Points = v.nullish(
  v.custom<Point[]>(
    (x) => Array.isArray(x) && x.every(isPoint),
    'should be a list of [time, value] number pairs',
  ),
  () => [],
);

export const MetricSeries = v.object({
  unit: optText,
  last: optNum(),
  points: Points,
});
export type MetricSeries = v.InferOutput<typeof MetricSeries>;

export const HEALTH_STATUSES = ['critical', 'warning', 'unknown', 'ok'] as const;

export const ServiceTelemetry = v.object({
  entity: text,
  name: text,
  connector: optText,
  kind: optText,
  widget: optText,
  /** Unknown values read as "no data"; absent is "unknown". */
  status: v.nullish(openEnum(HEALTH_STATUSES), 'unknown'),
  incident: maybe(text),
  availability: optNum(),
  /** Metric name → series; names come from the core, so a Map. */
  metrics: optDict(MetricSeries),
});
export type ServiceTelemetry = v.InferOutput<typeof ServiceTelemetry>;

export const TelemetrySnapshot = v.object({
  updated_at: num,
  services: optList(ServiceTelemetry),
});
export type TelemetrySnapshot = v.InferOutput<typeof TelemetrySnapshot>;

/** One element of a live "metrics" message's `samples` (checked by the live stream). */
export type LiveSample = MetricSample;

export type TimeRange = '1h' | '6h' | '24h';
