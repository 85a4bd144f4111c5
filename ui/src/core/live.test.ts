import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MAX_SAMPLES,
  dispatchLiveMessage,
  liveAddress,
  openLiveEvents,
  type LiveHandlers,
} from './live';
import type { ProjectScope } from './types';

class FakeSocket {
  static all: FakeSocket[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  close() {
    this.closed = true;
  }
  // Test controls: what the server side does.
  open() {
    this.onopen?.();
  }
  drop() {
    this.onclose?.();
  }
  send(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
}

const scope: ProjectScope = {
  core: { url: 'http://127.0.0.1:7001', token: 'a b&c' },
  projectParam: 'acme',
};

function handlers() {
  return {
    onMetrics: vi.fn(),
    onEvents: vi.fn(),
    onLive: vi.fn(),
  } satisfies LiveHandlers;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

describe('liveAddress', () => {
  it.each([
    [
      { url: 'http://127.0.0.1:7001', token: 't' },
      'acme',
      'ws://127.0.0.1:7001/ws/events?token=t&project_id=acme',
    ],
    [
      { url: 'https://node.example:443', token: 't/+' },
      'a b',
      'wss://node.example:443/ws/events?token=t%2F%2B&project_id=a%20b',
    ],
    [
      { url: '', token: '' },
      'default',
      `ws://${window.location.host}/ws/events?token=&project_id=default`,
    ],
  ])('%j for %s', (core, param, expected) => {
    expect(liveAddress(core, param)).toBe(expected);
  });
});

describe('openLiveEvents', () => {
  it('reconnects after 2, 4, 8, 16, 30, 30 s and starts again at 2 s after an open', async () => {
    const h = handlers();
    const stop = openLiveEvents(scope, h);
    expect(FakeSocket.all).toHaveLength(1);
    expect(last().url).toBe('ws://127.0.0.1:7001/ws/events?token=a%20b%26c&project_id=acme');

    const waits: number[] = [];
    for (let i = 0; i < 6; i += 1) {
      const before = FakeSocket.all.length;
      last().drop();
      let waited = 0;
      while (FakeSocket.all.length === before) {
        await vi.advanceTimersByTimeAsync(1000);
        waited += 1000;
      }
      waits.push(waited / 1000);
    }
    expect(waits).toEqual([2, 4, 8, 16, 30, 30]);

    last().open();
    expect(h.onLive).toHaveBeenLastCalledWith(true);
    last().drop();
    expect(h.onLive).toHaveBeenLastCalledWith(false);
    await vi.advanceTimersByTimeAsync(1999);
    const count = FakeSocket.all.length;
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.all.length).toBe(count + 1);
    stop();
  });

  it('stop closes the socket and never reconnects', async () => {
    const h = handlers();
    const stop = openLiveEvents(scope, h);
    const ws = last();
    ws.open();
    stop();
    expect(ws.closed).toBe(true);
    ws.drop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('stop during a pending reconnection cancels it', async () => {
    const stop = openLiveEvents(scope, handlers());
    last().drop();
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('a failing handler or an unreadable message keeps the stream open', () => {
    const h = handlers();
    h.onEvents.mockImplementation(() => {
      throw new Error('boom');
    });
    const stop = openLiveEvents(scope, h);
    last().open();
    last().send('not json');
    last().send({ events: [{ project_id: 'acme', summary: 'x' }] });
    last().send({ events: [{ project_id: 'acme', summary: 'y' }] });
    expect(h.onEvents).toHaveBeenCalledTimes(2);
    expect(last().closed).toBe(false);
    stop();
  });
});

describe('project filtering', () => {
  const good = { entity: 'api', metric: 'latency_ms', value: 12, ts: 1000 };
  const cases: Array<{
    name: string;
    param: string;
    msg: unknown;
    metrics: unknown;
    events: unknown[] | null;
  }> = [
    {
      name: 'events of other projects call nothing',
      param: 'acme',
      msg: { events: [{ project_id: 'other', summary: 'a' }, { summary: 'b' }] },
      metrics: false,
      events: null,
    },
    {
      name: 'events without project_id belong to "default"',
      param: 'default',
      msg: {
        events: [
          { summary: 'a' },
          { project_id: 'acme', summary: 'b' },
          { project_id: 'default', summary: 'c' },
        ],
      },
      metrics: false,
      events: [{ summary: 'a' }, { project_id: 'default', summary: 'c' }],
    },
    {
      name: 'metrics of this project, with its own events',
      param: 'acme',
      msg: {
        type: 'metrics',
        project_id: 'acme',
        samples: [good],
        events: [{ project_id: 'acme', summary: 'e' }],
      },
      metrics: { type: 'metrics', project_id: 'acme', samples: [good] },
      events: [{ project_id: 'acme', summary: 'e' }],
    },
    {
      name: 'samples and events that do not fit are dropped one by one',
      param: 'acme',
      msg: {
        type: 'metrics',
        project_id: 'acme',
        samples: [{ v: 1 }, good, { ...good, value: 'high' }, null],
        events: [{ project_id: 'acme', summary: 7 }, { project_id: 'acme', summary: 'ok' }, 'x'],
      },
      metrics: { type: 'metrics', project_id: 'acme', samples: [good] },
      events: [{ project_id: 'acme', summary: 'ok' }],
    },
    {
      name: 'metrics without project_id only for "default"',
      param: 'acme',
      msg: { type: 'metrics', samples: [good] },
      metrics: false,
      events: null,
    },
    {
      name: 'an empty batch calls nothing',
      param: 'acme',
      msg: { events: [] },
      metrics: false,
      events: null,
    },
  ];
  it.each(cases)('$name', ({ param, msg, metrics, events }) => {
    const h = handlers();
    dispatchLiveMessage(JSON.stringify(msg), param, h);
    expect(h.onMetrics).toHaveBeenCalledTimes(metrics ? 1 : 0);
    if (metrics) expect(h.onMetrics).toHaveBeenCalledWith(metrics);
    if (events) expect(h.onEvents).toHaveBeenCalledWith(events);
    else expect(h.onEvents).not.toHaveBeenCalled();
  });
});

describe('a metrics message larger than the window keeps', () => {
  const sampleAt = (i: number) => ({ entity: `e${i}`, metric: 'up', unit: null, value: 1, ts: i });

  it('delivers its newest samples that fit, in order, skipping those that do not', () => {
    const samples: unknown[] = [];
    for (let i = 0; i < MAX_SAMPLES + 500; i++) samples.push(sampleAt(i));
    // Bad samples among the newest do not shorten what is delivered.
    samples.splice(samples.length - 3, 0, { entity: 'bad', metric: 'up', value: 'x', ts: 1 }, null);
    const h = handlers();
    dispatchLiveMessage(JSON.stringify({ type: 'metrics', samples }), 'default', h);
    const got = (h.onMetrics.mock.calls[0]![0] as { samples: { entity: string }[] }).samples;
    expect(got).toHaveLength(MAX_SAMPLES);
    expect(got[0]!.entity).toBe('e500');
    expect(got[got.length - 1]).toEqual({
      entity: `e${MAX_SAMPLES + 499}`,
      metric: 'up',
      unit: undefined,
      value: 1,
      ts: MAX_SAMPLES + 499,
    });
  });

  it.each([
    ['a text value', { value: '1' }],
    ['a missing time', { ts: undefined }],
    ['a numeric unit', { unit: 3 }],
    ['a numeric entity', { entity: 7 }],
  ])('drops a sample with %s', (_name, change) => {
    const h = handlers();
    const samples = [{ ...sampleAt(1), ...change }, sampleAt(2)];
    dispatchLiveMessage(JSON.stringify({ type: 'metrics', samples }), 'default', h);
    expect(h.onMetrics).toHaveBeenCalledWith({
      type: 'metrics',
      samples: [{ ...sampleAt(2), unit: undefined }],
    });
  });
});
