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
    if (!piece.startsWith('data: ')) continue;
    try {
      messages.push(JSON.parse(piece.slice(6)));
    } catch {
      // A malformed message is skipped; the stream goes on.
    }
  }
  return { messages, rest };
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
  let buffer = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      const { messages, rest } = takeMessages(buffer);
      buffer = rest;
      for (const m of messages) onMessage(parseAnswer(schema, m, response.status));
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
