// Entry bundled by telemetry-merge.mjs: the real merge and the real services view, nothing stubbed.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { mergeTelemetry } from '../ui/src/screens/telemetry/merge';
import { ServicesView } from '../ui/src/screens/telemetry/ServicesView';
import { parseAnswer } from '../ui/src/core/schema';
import type { MetricSample } from '../ui/src/core/types';
import { TelemetrySnapshot } from '../ui/src/screens/telemetry/types';

export { mergeTelemetry };

/** The snapshot as the poll hands it to the screen: parsed by its schema. */
export function parseSnapshot(raw: unknown): TelemetrySnapshot {
  return parseAnswer(TelemetrySnapshot, raw);
}

export function mountView(container: HTMLElement, snapshot: TelemetrySnapshot) {
  const root = createRoot(container);
  const source = { data: snapshot, error: undefined, loading: false, reload() {} };
  return {
    /** Merges the samples into the snapshot and redraws the view synchronously. */
    update(samples: readonly MetricSample[]) {
      const services = mergeTelemetry(snapshot, samples);
      flushSync(() => root.render(<ServicesView telemetry={{ source, services }} hasConnectors />));
      return services;
    },
    unmount() {
      root.unmount();
    },
  };
}
