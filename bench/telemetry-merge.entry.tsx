// Entry bundled by telemetry-merge.mjs: the real merge and the real services view, nothing stubbed.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { mergeTelemetry } from '../ui/src/screens/telemetry/merge';
import { ServicesView } from '../ui/src/screens/telemetry/ServicesView';
import type { TelemetrySnapshot } from '../ui/src/screens/telemetry/types';

export { mergeTelemetry };

export function mountView(container: HTMLElement, snapshot: TelemetrySnapshot) {
  const root = createRoot(container);
  const source = { data: snapshot, error: undefined, loading: false, reload() {} };
  return {
    /** Merges the samples into the snapshot and redraws the view synchronously. */
    update(samples: readonly unknown[]) {
      const services = mergeTelemetry(snapshot, samples);
      flushSync(() => root.render(<ServicesView telemetry={{ source, services }} hasConnectors />));
      return services;
    },
    unmount() {
      root.unmount();
    },
  };
}
