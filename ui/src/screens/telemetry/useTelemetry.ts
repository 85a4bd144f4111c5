import { useMemo } from 'react';
import { usePoll, type PollSource } from '../../core/poll';
import { mergeTelemetry } from './merge';
import type { MetricSample } from '../../core/types';
import { loadTelemetry } from './telemetryClient';
import type { ServiceTelemetry, TelemetrySnapshot, TimeRange } from './types';

export const TELEMETRY_POLL_MS = 30000;

export interface MergedTelemetry {
  source: PollSource<TelemetrySnapshot>;
  /** The snapshot's services moved on by the live samples. */
  services: ServiceTelemetry[];
}

/** The telemetry snapshot for `range`, polled every 30 s and kept moving by the live samples. */
export function useMergedTelemetry(
  range: TimeRange,
  samples: readonly MetricSample[],
): MergedTelemetry {
  const source = usePoll(`/api/telemetry?range=${range}`, loadTelemetry, TELEMETRY_POLL_MS);
  const snapshot = source.data;
  const services = useMemo(() => mergeTelemetry(snapshot, samples), [snapshot, samples]);
  return useMemo(() => ({ source, services }), [source, services]);
}
