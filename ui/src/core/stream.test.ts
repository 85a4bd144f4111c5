import * as v from 'valibot';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageSplitter, streamRequest, takeMessages } from './stream';

const core = { url: 'http://127.0.0.1:7001', token: 'tok' };

function streamOf(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(ctl) {
      for (const c of chunks) ctl.enqueue(c);
      ctl.close();
    },
  });
}

/** Cuts the bytes at the given offsets, so chunk edges can fall inside a character. */
function cut(text: string, at: number[]): Uint8Array[] {
  const bytes = new TextEncoder().encode(text);
  const edges = [0, ...at, bytes.length];
  return edges.slice(1).map((end, i) => bytes.slice(edges[i], end));
}

const anyMessage = v.unknown();

afterEach(() => vi.unstubAllGlobals());

describe('takeMessages', () => {
  it.each([
    ['two complete', 'data: {"a":1}\n\ndata: {"b":2}\n\n', [{ a: 1 }, { b: 2 }], ''],
    ['an unfinished rest waits', 'data: {"a":1}\n\ndata: {"b"', [{ a: 1 }], 'data: {"b"'],
    [
      'other lines and bad JSON are skipped',
      ': ping\n\ndata: nope\n\ndata: {"c":3}\n\n',
      [{ c: 3 }],
      '',
    ],
  ])('%s', (_n, text, messages, rest) => {
    expect(takeMessages(text)).toEqual({ messages, rest });
  });
});

describe('streamRequest', () => {
  const body =
    'data: {"type":"progress","tool":"logs"}\n\n' +
    'data: {"type":"text","text":"Zürich ✓ 🚀"}\n\n' +
    'data: {"type":"done"}\n\n';

  it.each([
    ['one chunk', [] as number[]],
    [
      'a chunk per byte region, cutting inside characters and separators',
      [5, 38, 39, 70, 71, 73, 75, 90],
    ],
  ])('delivers every message in order: %s', async (_n, at) => {
    const fetchMock = vi.fn(async () => new Response(streamOf(cut(body, at)), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const got: unknown[] = [];
    await streamRequest(
      '/api/chat/sessions/s1/stream?project_id=p',
      { message: 'hi' },
      v.looseObject({ type: v.string() }),
      (m) => got.push(m),
      undefined,
      core,
    );
    expect(got).toEqual([
      { type: 'progress', tool: 'logs' },
      { type: 'text', text: 'Zürich ✓ 🚀' },
      { type: 'done' },
    ]);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:7001/api/chat/sessions/s1/stream?project_id=p');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"message":"hi"}');
    expect(init.headers).toEqual({
      'Content-Type': 'application/json',
      Authorization: 'Bearer tok',
    });
  });

  it('a final message without its closing blank line is lost', async () => {
    const text = 'data: {"n":1}\n\ndata: {"n":2}\n';
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(streamOf(cut(text, [])), { status: 200 })),
    );
    const got: unknown[] = [];
    await streamRequest('/api/s', {}, anyMessage, (m) => got.push(m), undefined, core);
    expect(got).toEqual([{ n: 1 }]);
  });

  it.each([
    ['JSON message', 409, '{"message":"Busy answering."}', 'Busy answering.'],
    ['unparsable body', 500, '<html>oops</html>', 'HTTP 500'],
    ['empty body', 502, '', 'HTTP 502'],
  ])('fails with a plain error on a %s', async (_n, status, text, message) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(text || null, { status })),
    );
    const err = await streamRequest(
      '/api/s',
      {},
      anyMessage,
      () => undefined,
      undefined,
      core,
    ).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(message);
    expect(err).not.toHaveProperty('code');
  });

  it('passes a transport failure on unchanged', async () => {
    const failure = new TypeError('network down');
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(failure)),
    );
    await expect(
      streamRequest('/api/s', {}, anyMessage, () => undefined, undefined, core),
    ).rejects.toBe(failure);
  });

  it('an abort ends the read and passes the abort error on', async () => {
    const ctl = new AbortController();
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_u: string, init: RequestInit) => {
        // Like a real fetch: aborting errors the body that is being read.
        const stream = new ReadableStream<Uint8Array>({
          start(c) {
            c.enqueue(new TextEncoder().encode('data: {"n":1}\n\n'));
            init.signal?.addEventListener('abort', () => c.error(init.signal?.reason));
          },
        });
        return new Response(stream, { status: 200 });
      }),
    );
    const got: unknown[] = [];
    const err = await streamRequest(
      '/api/s',
      {},
      anyMessage,
      (m) => {
        got.push(m);
        ctl.abort();
      },
      ctl.signal,
      core,
    ).catch((e: unknown) => e);
    expect(got).toEqual([{ n: 1 }]);
    expect(err).toBe(ctl.signal.reason);
  });

  it('a message that does not fit the schema ends the stream with the field named', async () => {
    const text =
      'data: {"type":"text","text":"a"}\n\ndata: {"type":"text","text":7}\n\ndata: {"type":"done"}\n\n';
    let cancelled = false;
    const stream = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(new TextEncoder().encode(text));
      },
      cancel() {
        cancelled = true;
      },
    });
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(stream, { status: 200 })),
    );
    const got: unknown[] = [];
    const schema = v.variant('type', [
      v.object({ type: v.literal('text'), text: v.string() }),
      v.object({ type: v.literal('done') }),
    ]);
    const err = await streamRequest(
      '/api/s',
      {},
      schema,
      (m) => got.push(m),
      undefined,
      core,
    ).catch((e: unknown) => e);
    expect(got).toEqual([{ type: 'text', text: 'a' }]);
    expect((err as Error).message).toBe(
      'Unexpected answer from the core: text should be text, not a number',
    );
    expect(cancelled).toBe(true);
  });
});

describe('MessageSplitter', () => {
  // Separators and line feeds at every chunk edge, against cutting the whole text at once.
  const text = 'data: {"a":1}\n\n\ndata: {"b":2}\n\n\n\ndata: {"c"\n:3}\n\ndata: {"d"';
  it.each(Array.from({ length: text.length + 1 }, (_, i) => i))(
    'cut at %i finds what one split of the whole text finds',
    (at) => {
      const splitter = new MessageSplitter();
      for (const step of [1, 2, 3, 5]) {
        const got = [
          ...splitter.push(text.slice(0, at)),
          ...Array.from({ length: Math.ceil((text.length - at) / step) }, (_, k) =>
            splitter.push(text.slice(at + k * step, at + (k + 1) * step)),
          ).flat(),
        ];
        const whole = text.split('\n\n');
        whole.pop();
        expect(got).toEqual(whole);
        // Each round starts on a clean splitter: the text ends inside a message.
        splitter.push('\n\n');
      }
    },
  );
});
