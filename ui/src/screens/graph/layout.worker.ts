// Runs the layered layout off the UI thread. A module worker loaded from our own origin, so it
// works under script-src 'self' (blob workers would be refused). It lives as long as the screen
// that asked for it and answers one request at a time.
import ELK from 'elkjs/lib/elk.bundled.js';
import { positionsOf } from './layout';
import { failureText, type LayoutAsk, type LayoutReply } from './layoutProtocol';

const elk = new ELK();

function reply(message: LayoutReply): void {
  (self as unknown as { postMessage(m: LayoutReply): void }).postMessage(message);
}

// Assigned after the engine's import: in a worker scope the engine installs its own handler,
// which this replaces.
self.onmessage = (event: MessageEvent<LayoutAsk>) => {
  const { id, graph } = event.data;
  elk.layout(graph).then(
    (result) => reply({ id, ok: true, positions: positionsOf(result) }),
    (err: unknown) => reply({ id, ok: false, message: failureText(err) }),
  );
};
