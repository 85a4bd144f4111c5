import * as v from 'valibot';
import { useEffect, useRef } from 'react';
import { coreRequest } from '../../core/request';
import { optList, optText, text } from '../../core/schema';
import { resolveScope, withProject } from '../../core/scope';
import type { Project } from '../../core/types';
import { ClientsPoller, type Gate } from '../../domain/clients/poller';
import { useApp } from '../AppContext';
import { navigate } from '../routes';
import { deliver, NOTIFICATION_CLICK_EVENT } from './deliver';
import { fitNote, NoteKeys } from './fit';
import { IncidentWatch, notesFor, parseTarget, type WatchedIncident } from './rules';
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
  const keys = useRef(new NoteKeys());

  const open = useRef<(target: string) => void>(() => undefined);
  open.current = (target: string) => {
    const t = parseTarget(keys.current.resolve(target));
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
    const watch = new IncidentWatch();
    const poller = new ClientsPoller<WatchedIncident[]>({
      fetchOne: fetchWatched,
      onChange: (states) => {
        for (const [projectId, state] of states) {
          const changes = watch.observe(projectId, state);
          if (changes.length === 0) continue;
          const { choice: c, project: selected, projects: list } = live.current;
          const notes = notesFor(changes, {
            choice: c,
            focusedProject: document.hasFocus() ? selected?.id : undefined,
            projectName: (id) => list?.find((p) => p.id === id)?.name ?? id,
            seen: seen.current,
          });
          for (const note of notes) {
            void deliver(fitNote(note, keys.current), (t) => open.current(t));
          }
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
