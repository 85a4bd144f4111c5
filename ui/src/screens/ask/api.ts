/** Ask's core traffic: the list, the two starter sources, and one conversation's requests. */
import { useMemo } from 'react';
import { usePoll } from '../../core/poll';
import { withProject } from '../../core/scope';
import { useScope } from '../../core/scopeContext';
import { useScopedRequest } from '../../core/scoped';
import { useScopedStream } from '../../core/stream';
import type { AskCore } from './send';
import { IgnoredAnswer } from '../../core/schema';
import {
  SessionAnswer,
  SessionsAnswer,
  StarterIncidents,
  StarterServices,
  StreamMessage,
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
          StreamMessage,
          onEvent,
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
