import * as v from 'valibot';
import { usePoll } from '../../core/poll';
import { optList, optText } from '../../core/schema';
import { useLive } from '../../frame/LiveContext';
import type { ScreenProps } from '../../frame/screenTypes';
import { ServicesView } from './ServicesView';
import { TELEMETRY_POLL_MS, useMergedTelemetry } from './useTelemetry';

/** Only whether anything is connected matters here. */
const ConnectorStates = v.object({ connectors: optList(v.object({ status: optText })) });

export { ServicesView } from './ServicesView';
export { Sparkline } from './Sparkline';
export { Gauge } from './Gauge';
export { useMergedTelemetry } from './useTelemetry';

/** The Services view on its own, with the default range, for a page that hosts it as a tab. */
export default function Screen(_props: ScreenProps) {
  const { samples } = useLive();
  const telemetry = useMergedTelemetry('1h', samples);
  // Polled like the telemetry itself, so connecting a provider elsewhere changes the empty state.
  const connectors = usePoll('/api/connectors', ConnectorStates, TELEMETRY_POLL_MS);
  const hasConnectors = (connectors.data?.connectors ?? []).some(
    (c) => c.status !== 'unconfigured',
  );
  return <ServicesView telemetry={telemetry} hasConnectors={hasConnectors} />;
}
