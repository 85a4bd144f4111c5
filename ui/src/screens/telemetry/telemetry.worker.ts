// Fetches, parses and checks telemetry answers off the window's thread, and hands back the
// packed snapshot with its points array moved rather than copied.
import type { CoreConnection } from '../../core/types';
import { failureOf, readPacked } from './packed';

export interface TelemetryAsk {
  id: number;
  path: string;
  core: CoreConnection;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<TelemetryAsk>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id, path, core } = event.data;
  readPacked(path, core).then(
    (packed) => scope.postMessage({ id, packed }, [packed.points.buffer]),
    (err: unknown) => scope.postMessage({ id, failure: failureOf(err) }),
  );
};
