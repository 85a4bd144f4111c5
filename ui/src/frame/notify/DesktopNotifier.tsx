import * as v from 'valibot';
import { useEffect, useRef } from 'react';
import { coreRequest } from '../../core/request';
import { optList, optText, text } from '../../core/schema';
import { resolveScope, withProject } from '../../core/scope';
import type { Project } from '../../core/types';
import { ClientsPoller, type Gate } from '../../screens/clients/poller';
import { useApp } from '../AppContext';
import { navigate } from '../routes';
import { deliver, NOTIFICATION_CLICK_EVENT } from './deliver';
import { changesOf, notesFor, parseTarget, type WatchedIncident } from './rules';
import { useNotificationChoice } from './store';

const WatchedIncidents = v.object({
  incidents: optList(
    v.object({
      id: text,
      title: optText,
      status: text,
      events: optList(v.object({ severity: optText })),
    }),
  ),
});

async function fetchWatched(
  project: Project,
  gate: Gate,
  signal: AbortSignal,
): Promise<WatchedIncident[]> {
  const scope = await gate(() => resolveScope(project));
  const answer = await gate(() =>
    coreRequest(withProject('/api/incidents', scope.projectParam), WatchedIncidents, {
      core: scope.core,
      signal,
    }),
  );
  return answer.incidents.map((i) => ({
    id: i.id,
    title: i.title,
    status: i.status,
    severities: i.events.map((e) => e.severity),
  }));
}

/**
 * Watches every project's incidents while any kind of notification is on, and opens the incident
 * of a clicked notification. Mounted once by the main frame; draws nothing.
 */
export function DesktopNotifier() {
  const { projects, project, selectProject } = useApp();
  const choice = useNotificationChoice();
  const anyOn = choice.critical || choice.approval || choice.outcome;
  // Read when answers arrive, so a change of these does not restart the polling.
  const live = useRef({ choice, project, projects });
  live.current = { choice, project, projects };
  const seen = useRef(new Set<string>());

  const open = useRef<(target: string) => void>(() => undefined);
  open.current = (target: string) => {
    const t = parseTarget(target);
    if (!t || !live.current.projects?.some((p) => p.id === t.projectId)) return;
    selectProject(t.projectId);
    navigate(`incidents/${encodeURIComponent(t.incidentId)}`);
  };

  useEffect(() => {
    const onClick = (e: Event) => {
      if (e instanceof CustomEvent) open.current(String(e.detail ?? ''));
    };
    window.addEventListener(NOTIFICATION_CLICK_EVENT, onClick);
    return () => window.removeEventListener(NOTIFICATION_CLICK_EVENT, onClick);
  }, []);

  const pollerRef = useRef<ClientsPoller<WatchedIncident[]> | undefined>(undefined);
  useEffect(() => {
    if (!anyOn) return;
    const known = new Map<string, Map<string, string>>();
    // Each answer is a new state object; the same object comes again when the project list
    // changes. Time cannot tell them apart: two answers can land within one millisecond.
    const handled = new Map<string, object>();
    const poller = new ClientsPoller<WatchedIncident[]>({
      fetchOne: fetchWatched,
      onChange: (states) => {
        for (const [projectId, state] of states) {
          if (!state.summary || state.error || state === handled.get(projectId)) continue;
          handled.set(projectId, state);
          const changes = changesOf(projectId, known.get(projectId), state.summary);
          known.set(projectId, new Map(state.summary.map((i) => [i.id, i.status])));
          const { choice: c, project: selected, projects: list } = live.current;
          const notes = notesFor(changes, {
            choice: c,
            focusedProject: document.hasFocus() ? selected?.id : undefined,
            projectName: (id) => list?.find((p) => p.id === id)?.name ?? id,
            seen: seen.current,
          });
          for (const note of notes) void deliver(note, (t) => open.current(t));
        }
      },
    });
    pollerRef.current = poller;
    return () => {
      poller.stop();
      pollerRef.current = undefined;
    };
  }, [anyOn]);

  useEffect(() => {
    pollerRef.current?.setProjects(projects ?? []);
  }, [projects, anyOn]);

  return null;
}
