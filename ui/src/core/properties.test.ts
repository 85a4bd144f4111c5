/**
 * Properties of the client's edge, checked on generated input: the streamed-answer framing and
 * the rules that turn a core's answer into the message a user reads.
 */
import fc from 'fast-check';
import * as v from 'valibot';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from './errors';
import { coreRequest, errorMessageOf } from './request';
import { parseAnswer } from './schema';
import { streamRequest, takeMessages } from './stream';
import { Incident } from '../domain/incidents/schema';

const core = { url: 'http://127.0.0.1:7001', token: 't' };

afterEach(() => vi.unstubAllGlobals());

/** The body cut into chunks at the given byte offsets (edges may fall inside a character). */
function bodyOf(bytes: Uint8Array, cuts: number[]): ReadableStream<Uint8Array> {
  const edges = [...new Set(cuts.map((c) => c % (bytes.length + 1)))].sort((a, b) => a - b);
  const chunks: Uint8Array[] = [];
  let from = 0;
  for (const e of [...edges, bytes.length]) {
    chunks.push(bytes.slice(from, e));
    from = e;
  }
  return new ReadableStream({
    start(ctl) {
      for (const c of chunks) ctl.enqueue(c);
      ctl.close();
    },
  });
}

const message = fc.dictionary(fc.string(), fc.jsonValue({ maxDepth: 3 }), { maxKeys: 5 });

describe('stream framing', () => {
  it('delivers every complete message once, in order, however the bytes are cut', async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.array(message, { maxLength: 8 }),
        fc.array(fc.nat(), { maxLength: 12 }),
        async (messages, cuts) => {
          const text = messages.map((m) => `data: ${JSON.stringify(m)}\n\n`).join('');
          const bytes = new TextEncoder().encode(text);
          vi.stubGlobal('fetch', async () => new Response(bodyOf(bytes, cuts), { status: 200 }));
          const got: unknown[] = [];
          await streamRequest('/api/s', {}, v.unknown(), (m) => got.push(m), undefined, core);
          expect(got).toEqual(JSON.parse(JSON.stringify(messages)));
        },
      ),
      { numRuns: 150 },
    );
  });

  it('never loses or invents text: what it takes plus the rest is what it was given', () => {
    fc.assert(
      fc.property(
        fc.string({ unit: fc.constantFrom('d', 'a', 't', ':', ' ', '\n', '{', '}', '"', '1') }),
        (text) => {
          const { messages, rest } = takeMessages(text);
          expect(rest.includes('\n\n')).toBe(false);
          expect(text.endsWith(rest)).toBe(true);
          // Every message comes from a complete piece that began "data: ".
          const pieces = text.slice(0, text.length - rest.length).split('\n\n');
          const framed = pieces.filter((p) => p.startsWith('data: ')).length;
          expect(messages.length).toBeLessThanOrEqual(framed);
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe('error messages', () => {
  it('the message of any JSON body is text and never throws', () => {
    fc.assert(
      fc.property(fc.jsonValue(), (body) => {
        expect(typeof errorMessageOf(body)).toBe('string');
      }),
      { numRuns: 500 },
    );
  });

  it('a failed answer always has a message to show: the body\'s, its start, or "HTTP <status>"', async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.integer({ min: 400, max: 599 }),
        fc.oneof(
          fc.string(),
          fc.jsonValue().map((j) => JSON.stringify(j)),
        ),
        async (status, text) => {
          vi.stubGlobal('fetch', async () => new Response(text, { status }));
          const err = await coreRequest('/api/x', v.unknown(), { core }).catch((e: unknown) => e);
          expect(err).toBeInstanceOf(CoreError);
          const { message } = err as CoreError;
          expect((err as CoreError).status).toBe(status);
          let body: unknown = null;
          if (text !== '') {
            try {
              body = JSON.parse(text);
            } catch {
              body = { message: text.slice(0, 200) };
            }
          }
          const own = errorMessageOf(body);
          expect(message).toBe(own || `HTTP ${status}`);
        },
      ),
      { numRuns: 200 },
    );
  });

  it('an answer that does not fit names where, and says it in one short line', () => {
    fc.assert(
      fc.property(fc.jsonValue({ maxDepth: 4 }), (body) => {
        try {
          parseAnswer(v.object({ incident: Incident }), body);
        } catch (err) {
          expect(err).toBeInstanceOf(CoreError);
          const { message, code } = err as CoreError;
          expect(code).toBe('BAD_ANSWER');
          expect(message).toMatch(/^Unexpected answer from the core: (the answer|incident)\b/);
          expect(message.length).toBeLessThan(300);
          expect(message.includes('\n')).toBe(false);
        }
      }),
      { numRuns: 500 },
    );
  });

  it('a near-valid incident with one field gone wrong fails on that field, or passes', () => {
    const valid = {
      id: 'inc-1',
      title: 'API down',
      status: 'awaiting_approval',
      opened_at: 1,
      proposal: { action_id: 'scale', target: 'api', params: { config_data: { A: '1' } } },
      review: { plan_hash: 'h', environment: 'production', expires_at: 2, steps: ['a'] },
      timeline: [{ ts: 1, kind: 'open' }],
    };
    const paths = [
      ['title'],
      ['status'],
      ['opened_at'],
      ['timeline', 0, 'ts'],
      ['review', 'steps'],
      ['review', 'steps', 0],
      ['proposal', 'params', 'config_data'],
      ['proposal', 'params', 'config_data', 'x'.repeat(500)],
    ] as const;
    fc.assert(
      fc.property(fc.constantFrom(...paths), fc.jsonValue({ maxDepth: 2 }), (path, value) => {
        const incident = structuredClone(valid) as Record<string, unknown>;
        let at: Record<string | number, unknown> = incident;
        for (const key of path.slice(0, -1)) at = at[key] as Record<string | number, unknown>;
        at[path[path.length - 1]!] = value;
        try {
          parseAnswer(v.object({ incident: Incident }), { incident });
        } catch (err) {
          const { message } = err as CoreError;
          const first = String(path[0]);
          expect(message.startsWith(`Unexpected answer from the core: incident.${first}`)).toBe(
            true,
          );
          expect(message.length).toBeLessThan(300);
        }
      }),
      { numRuns: 500 },
    );
  });
});
