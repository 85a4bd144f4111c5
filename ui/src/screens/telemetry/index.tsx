import { usePoll } from '../../core/poll';
import { useLive } from '../../frame/LiveContext';
import type { ScreenProps } from '../../frame/screenTypes';
import { ServicesView } from './ServicesView';
import { useMergedTelemetry } from './useTelemetry';

export { ServicesView } from './ServicesView';
export { Sparkline } from './Sparkline';
export { Gauge } from './Gauge';
export { useMergedTelemetry } from './useTelemetry';

/** The Services view on its own, with the default range, for a page that hosts it as a tab. */
export default function Screen(_props: ScreenProps) {
  const { samples } = useLive();
  const telemetry = useMergedTelemetry('1h', samples);
  const connectors = usePoll<{ connectors?: { status?: string }[] }>('/api/connectors', 0);
  const hasConnectors = (connectors.data?.connectors ?? []).some((c) => c.status !== 'unconfigured');
  return <ServicesView telemetry={telemetry} hasConnectors={hasConnectors} />;
}
