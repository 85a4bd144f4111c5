/** Ask's core traffic: the list, the two starter sources, and one conversation's requests. */
import { useMemo } from 'react';
import { usePoll } from '../../core/poll';
import { withProject } from '../../core/scope';
import { useScope } from '../../core/scopeContext';
import { useScopedRequest } from '../../core/scoped';
import { useScopedStream } from '../../core/stream';
import type { ConversationSummary } from './conversations';
import type { IncidentLike, ServiceLike } from './focus';
import type { AskCore } from './send';
import type { Conversation, StreamEvent } from './types';

export function useConversationList() {
  return usePoll<{ sessions: ConversationSummary[] }>('/api/chat/sessions', 0);
}

export function useStarterSources() {
  const incidents = usePoll<{ incidents: IncidentLike[] }>('/api/incidents', 0);
  const telemetry = usePoll<{ services: ServiceLike[] }>('/api/telemetry?range=1h', 0);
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

function toEvent(message: unknown): StreamEvent {
  const m = message as { type?: unknown; name?: unknown; message?: unknown; session?: unknown };
  if (m?.type === 'tool' && typeof m.name === 'string') return { type: 'tool', name: m.name };
  if (m?.type === 'done') return { type: 'done', session: m.session as Conversation };
  if (m?.type === 'error' && typeof m.message === 'string')
    return { type: 'error', message: m.message };
  return { type: 'other' };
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
          await request<{ session: Conversation }>('/api/chat/sessions', {
            method: 'POST',
            body: { title, origin: 'desktop' },
          })
        ).session,
      stream: (id, body, onEvent, signal) =>
        stream(
          withProject(`${sessionPath(id)}/stream`, scope?.projectParam ?? ''),
          body,
          (m) => onEvent(toEvent(m)),
          signal,
        ),
      fetch: async (id) => (await request<{ session: Conversation }>(sessionPath(id))).session,
      rename: async (id, title) => {
        await request(sessionPath(id), { method: 'PATCH', body: { title } });
      },
      remove: async (id) => {
        await request(sessionPath(id), { method: 'DELETE' });
      },
    }),
    [scope, request, stream],
  );
}
