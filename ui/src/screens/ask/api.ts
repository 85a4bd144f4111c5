/** Ask's core traffic: the list, the two starter sources, and one conversation's requests. */
import { useMemo } from 'react';
import { usePoll } from '../../core/poll';
import { withProject } from '../../core/scope';
import { useScope } from '../../core/scopeContext';
import { useScopedRequest } from '../../core/scoped';
import { useScopedStream } from '../../core/stream';
import type { AskCore } from './send';
import { IgnoredAnswer, tryParse } from '../../core/schema';
import * as v from 'valibot';
import {
  SessionAnswer,
  SessionsAnswer,
  StarterIncidents,
  StarterServices,
  StreamMessage,
  type StreamEvent,
} from './schema';

export function useConversationList() {
  return usePoll('/api/chat/sessions', SessionsAnswer, 0);
}

export function useStarterSources() {
  const incidents = usePoll('/api/incidents', StarterIncidents, 0);
  const telemetry = usePoll('/api/telemetry?range=1h', StarterServices, 0);
  return {
    incidents: incidents.data?.incidents ?? [],
    services: telemetry.data?.services ?? [],
    // Starters wait for both, so they do not move under the pointer when one arrives.
    settled: !incidents.loading && !telemetry.loading,
  };
}

/**
 * One message of the answer stream as an event, or undefined when it does not fit: such a
 * message is skipped like one of an unknown type, so one bad message from a core costs that
 * message, not the question (whose answer the core has stored all the same).
 */
export function streamEvent(message: unknown): StreamEvent | undefined {
  const r = tryParse(StreamMessage, message);
  if (r.ok) return r.value;
  console.warn(`Ask: skipped an answer stream message that does not fit: ${r.reason}`);
  return undefined;
}

const sessionPath = (id: string) => `/api/chat/sessions/${encodeURIComponent(id)}`;

export interface AskRequests extends AskCore {
  rename(id: string, title: string): Promise<void>;
  remove(id: string): Promise<void>;
}

export function useAskRequests(): AskRequests {
  const scope = useScope();
  const request = useScopedRequest();
  const stream = useScopedStream();
  return useMemo<AskRequests>(
    () => ({
      hasScope: scope !== undefined,
      create: async (title) =>
        (
          await request('/api/chat/sessions', SessionAnswer, {
            method: 'POST',
            body: { title, origin: 'desktop' },
          })
        ).session,
      stream: (id, body, onEvent, signal) =>
        stream(
          withProject(`${sessionPath(id)}/stream`, scope?.projectParam ?? ''),
          body,
          v.unknown(),
          (message) => {
            const event = streamEvent(message);
            if (event) onEvent(event);
          },
          signal,
        ),
      fetch: async (id) => (await request(sessionPath(id), SessionAnswer)).session,
      rename: async (id, title) => {
        await request(sessionPath(id), IgnoredAnswer, { method: 'PATCH', body: { title } });
      },
      remove: async (id) => {
        await request(sessionPath(id), IgnoredAnswer, { method: 'DELETE' });
      },
    }),
    [scope, request, stream],
  );
}
