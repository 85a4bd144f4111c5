import { useCallback } from 'react';
import { localConnection } from './connection';
import { parseAnswer, type AnySchema, type Parsed } from './schema';
import { useScope } from './scopeContext';
import type { CoreConnection } from './types';

/**
 * Splits decoded stream text into complete "data: " messages. Returns the parsed messages and
 * the unfinished rest, which waits for the next chunk.
 */
export function takeMessages(buffer: string): { messages: unknown[]; rest: string } {
  const pieces = buffer.split('\n\n');
  const rest = pieces.pop() ?? '';
  const messages: unknown[] = [];
  for (const piece of pieces) {
    const m = readMessage(piece);
    if (m) messages.push(m.value);
  }
  return { messages, rest };
}

/** The JSON of one complete message, or undefined when it is not a "data: " line of JSON. */
function readMessage(piece: string): { value: unknown } | undefined {
  if (!piece.startsWith('data: ')) return undefined;
  try {
    return { value: JSON.parse(piece.slice(6)) };
  } catch {
    // A malformed message is skipped; the stream goes on.
    return undefined;
  }
}

/**
 * Cuts decoded stream text into complete messages, chunk by chunk, the way `takeMessages` cuts
 * the whole text. Each chunk is searched once and an unfinished message is kept in pieces, so a
 * 10 MB message arriving in many chunks costs its length, not its length times the chunk count.
 */
export class MessageSplitter {
  private pieces: string[] = [];
  private endsWithLineFeed = false;

  /** The complete messages' texts (without their separators) that this chunk finishes. */
  push(text: string): string[] {
    if (text === '') return [];
    const out: string[] = [];
    let from = 0;
    // A separator cut between the chunks: "…\n" then "\n…".
    if (this.endsWithLineFeed && this.pieces.length > 0 && text.startsWith('\n')) {
      const whole = this.pieces.join('');
      out.push(whole.slice(0, -1));
      this.pieces = [];
      from = 1;
    }
    for (let end = text.indexOf('\n\n', from); end !== -1; end = text.indexOf('\n\n', from)) {
      this.pieces.push(text.slice(from, end));
      out.push(this.pieces.join(''));
      this.pieces = [];
      from = end + 2;
    }
    if (from < text.length) this.pieces.push(text.slice(from));
    this.endsWithLineFeed = text.endsWith('\n');
    return out;
  }
}

/**
 * POSTs `body` and hands each streamed message, parsed with `schema`, to `onMessage` as it
 * arrives. A message that is not JSON is skipped; one that is JSON but does not fit the schema
 * ends the stream with an error naming the field, since the rest of the answer cannot be
 * trusted to fit together.
 */
export async function streamRequest<S extends AnySchema>(
  path: string,
  body: unknown,
  schema: S,
  onMessage: (msg: Parsed<S>) => void,
  signal?: AbortSignal,
  core?: CoreConnection,
): Promise<void> {
  const conn = core ?? (await localConnection());
  const response = await fetch(conn.url + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${conn.token}` },
    body: JSON.stringify(body),
    signal,
  });
  if (!response.ok || !response.body) {
    let parsed: unknown = {};
    try {
      parsed = JSON.parse(await response.text());
    } catch {
      parsed = {};
    }
    const message =
      typeof parsed === 'object' &&
      parsed !== null &&
      typeof (parsed as { message?: unknown }).message === 'string'
        ? (parsed as { message: string }).message
        : '';
    throw new Error(message || `HTTP ${response.status}`);
  }

  const reader = response.body.getReader();
  const decoder = new TextDecoder('utf-8');
  const splitter = new MessageSplitter();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const piece of splitter.push(decoder.decode(value, { stream: true }))) {
        const m = readMessage(piece);
        if (m) onMessage(parseAnswer(schema, m.value, response.status));
      }
    }
    // Whatever is left had no closing blank line: it was never a complete message.
  } catch (err) {
    // Stop the body: nothing more of this answer will be read.
    reader.cancel().catch(() => undefined);
    throw err;
  } finally {
    reader.releaseLock();
  }
}

export type ScopedStream = <S extends AnySchema>(
  path: string,
  body: unknown,
  schema: S,
  onMessage: (msg: Parsed<S>) => void,
  signal?: AbortSignal,
) => Promise<void>;

/** streamRequest on the selected project's core; the caller passes an already scoped path. */
export function useScopedStream(): ScopedStream {
  const scope = useScope();
  return useCallback<ScopedStream>(
    (path, body, schema, onMessage, signal) => {
      if (!scope) return Promise.reject(new Error('No project selected'));
      return streamRequest(path, body, schema, onMessage, signal, scope.core);
    },
    [scope],
  );
}
