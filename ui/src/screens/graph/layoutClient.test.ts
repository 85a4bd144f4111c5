import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LayoutGraph } from './layout';
import { LayoutCancelled, LayoutWorker, type WorkerLike } from './layoutClient';
import type { LayoutAsk, LayoutReply } from './layoutProtocol';

class FakeWorker implements WorkerLike {
  onmessage: ((event: MessageEvent<LayoutReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  asks: LayoutAsk[] = [];
  terminated = false;
  postMessage(message: LayoutAsk) {
    this.asks.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(reply: LayoutReply) {
    this.onmessage?.({ data: reply } as MessageEvent<LayoutReply>);
  }
  fail(message: string) {
    this.onerror?.({ message, preventDefault() {} } as ErrorEvent);
  }
}

const graph: LayoutGraph = { id: 'root', layoutOptions: {}, children: [], edges: [] };

describe('LayoutWorker', () => {
  let made: FakeWorker[];
  let adapter: LayoutWorker;
  beforeEach(() => {
    vi.useFakeTimers();
    made = [];
    adapter = new LayoutWorker(1000, () => {
      const w = new FakeWorker();
      made.push(w);
      return w;
    });
  });
  afterEach(() => vi.useRealTimers());

  it('keeps one worker across layouts, started ahead by warm()', async () => {
    adapter.warm();
    adapter.warm();
    expect(made).toHaveLength(1);
    const first = adapter.run(graph);
    made[0]!.answer({ id: made[0]!.asks[0]!.id, ok: true, positions: { a: { x: 1, y: 2 } } });
    await expect(first).resolves.toEqual({ a: { x: 1, y: 2 } });
    const second = adapter.run(graph);
    made[0]!.answer({ id: made[0]!.asks[1]!.id, ok: false, message: 'bad graph' });
    await expect(second).rejects.toThrow('bad graph');
    expect(made).toHaveLength(1);
    expect(made[0]!.terminated).toBe(false);
  });

  it('a new request ends the running one and its worker; an old answer is ignored', async () => {
    const first = adapter.run(graph);
    const oldId = made[0]!.asks[0]!.id;
    const second = adapter.run(graph);
    await expect(first).rejects.toBeInstanceOf(LayoutCancelled);
    expect(made[0]!.terminated).toBe(true);
    expect(made).toHaveLength(2);
    made[1]!.answer({ id: oldId, ok: true, positions: { stale: { x: 0, y: 0 } } });
    made[1]!.answer({ id: made[1]!.asks[0]!.id, ok: true, positions: { b: { x: 3, y: 4 } } });
    await expect(second).resolves.toEqual({ b: { x: 3, y: 4 } });
  });

  it.each([
    [
      'the time limit',
      (w: FakeWorker) => (void w, vi.advanceTimersByTime(1000)),
      'The layout took longer than 1 seconds.',
    ],
    ['a failing worker script', (w: FakeWorker) => w.fail('SyntaxError'), 'SyntaxError'],
  ])('%s rejects the request and replaces the worker', async (_name, cause, message) => {
    const run = adapter.run(graph);
    const failed = expect(run).rejects.toThrow(message);
    cause(made[0]!);
    await failed;
    expect(made[0]!.terminated).toBe(true);
    const next = adapter.run(graph);
    expect(made).toHaveLength(2);
    made[1]!.answer({ id: made[1]!.asks[0]!.id, ok: true, positions: {} });
    await expect(next).resolves.toEqual({});
  });

  it('an abort cancels; after dispose nothing runs', async () => {
    const controller = new AbortController();
    const run = adapter.run(graph, controller.signal);
    controller.abort();
    await expect(run).rejects.toBeInstanceOf(LayoutCancelled);
    const pending = adapter.run(graph);
    adapter.dispose();
    await expect(pending).rejects.toBeInstanceOf(LayoutCancelled);
    await expect(adapter.run(graph)).rejects.toBeInstanceOf(LayoutCancelled);
    expect(made.every((w) => w.terminated)).toBe(true);
  });
});
