import { afterEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../core/errors';
import { parseAnswer } from '../../core/schema';
import { packSnapshot, unpackSnapshot } from './packed';
import { loadTelemetry } from './telemetryClient';
import { TelemetrySnapshot } from './types';

const ANSWER = {
  updated_at: 1000,
  services: [
    {
      entity: 'a',
      name: 'api',
      status: 'ok',
      metrics: {
        latency_ms: {
          unit: 'ms',
          last: 12.5,
          points: [
            [1, 10],
            [2, 12.5],
          ],
        },
        up: { unit: '', last: null, points: [] },
      },
    },
    { entity: 'b', name: 'db', metrics: { cpu_percent: { unit: '%', last: 3, points: [[5, 3]] } } },
  ],
};

describe('packed telemetry snapshot', () => {
  it('comes back as the snapshot it was, series for series', () => {
    const snapshot = parseAnswer(TelemetrySnapshot, ANSWER);
    const back = unpackSnapshot(packSnapshot(snapshot));
    expect(back.updated_at).toBe(1000);
    expect(back.services.map((s) => [s.entity, s.name, s.status])).toEqual([
      ['a', 'api', 'ok'],
      ['b', 'db', 'unknown'],
    ]);
    for (const [i, s] of snapshot.services.entries()) {
      const got = back.services[i]!;
      expect([...got.metrics.keys()]).toEqual([...s.metrics.keys()]);
      for (const [name, series] of s.metrics) {
        const g = got.metrics.get(name)!;
        expect([g.unit, g.last, g.points]).toEqual([series.unit, series.last, series.points]);
      }
    }
  });
});

describe('loadTelemetry', () => {
  afterEach(() => vi.unstubAllGlobals());
  const core = { url: 'http://core', token: 't', reviewToken: 'r' };
  const answer = (status: number, body: unknown) =>
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(body), { status })),
    );

  it('reads a good answer', async () => {
    answer(200, ANSWER);
    const snap = await loadTelemetry('/api/telemetry?range=1h', core);
    expect(snap.services[0]!.metrics.get('latency_ms')!.points).toEqual([
      [1, 10],
      [2, 12.5],
    ]);
  });

  it.each([
    [
      'a malformed answer names the field',
      200,
      { updated_at: 1, services: [{ name: 'x' }] },
      /entity/,
      0,
    ],
    [
      'a failed answer keeps its message and status',
      503,
      { message: 'core busy' },
      /core busy/,
      503,
    ],
  ])('%s', async (_, status, body, message, code) => {
    answer(status, body);
    const err = await loadTelemetry('/api/telemetry?range=1h', core).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CoreError);
    expect((err as CoreError).message).toMatch(message);
    if (code) expect((err as CoreError).status).toBe(code);
  });
});
