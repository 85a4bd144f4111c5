/**
 * When the app raises a desktop notification: which incident changes count, which kinds the user
 * turned on, and never twice for one event nor while the user is looking at that project.
 */

export type NotificationKind = 'critical' | 'approval' | 'outcome';

export const NOTIFICATION_KINDS: ReadonlyArray<{ kind: NotificationKind; label: string }> = [
  { kind: 'critical', label: 'A new critical incident' },
  { kind: 'approval', label: 'A plan waiting for your approval' },
  { kind: 'outcome', label: 'An incident that recovered or rolled back' },
];

export type NotificationChoice = Record<NotificationKind, boolean>;

/** Every kind is off until the user turns it on. */
export const NO_NOTIFICATIONS: NotificationChoice = {
  critical: false,
  approval: false,
  outcome: false,
};

export const NOTIFICATIONS_KEY = 'tovra.notifications';

export function readChoice(): NotificationChoice {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(NOTIFICATIONS_KEY) ?? '{}');
    const out = { ...NO_NOTIFICATIONS };
    if (parsed && typeof parsed === 'object') {
      for (const { kind } of NOTIFICATION_KINDS) {
        out[kind] =
          Object.hasOwn(parsed, kind) && (parsed as Record<string, unknown>)[kind] === true;
      }
    }
    return out;
  } catch {
    return { ...NO_NOTIFICATIONS };
  }
}

export function writeChoice(choice: NotificationChoice): void {
  try {
    window.localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify(choice));
  } catch {
    // The choice then holds for this run only.
  }
}

/** The fields of an incident the rules read. */
export interface WatchedIncident {
  id: string;
  title: string;
  status: string;
  /** The severities of its signals; "critical" among them makes it a critical incident. */
  severities: readonly string[];
}

export interface IncidentChange {
  kind: NotificationKind;
  projectId: string;
  incident: WatchedIncident;
}

const OUTCOMES = new Set(['recovered', 'rolled_back']);

/**
 * The changes between two looks at one project's incidents. The first look (`before` undefined)
 * only learns what is there: what was already open when the app started is not news.
 */
export function changesOf(
  projectId: string,
  before: ReadonlyMap<string, string> | undefined,
  now: readonly WatchedIncident[],
): IncidentChange[] {
  if (!before) return [];
  const out: IncidentChange[] = [];
  for (const incident of now) {
    const was = before.get(incident.id);
    if (was === incident.status) continue;
    if (
      was === undefined &&
      incident.severities.includes('critical') &&
      !OUTCOMES.has(incident.status)
    ) {
      out.push({ kind: 'critical', projectId, incident });
    }
    if (incident.status === 'awaiting_approval')
      out.push({ kind: 'approval', projectId, incident });
    if (OUTCOMES.has(incident.status) && was !== undefined) {
      out.push({ kind: 'outcome', projectId, incident });
    }
  }
  return out;
}

/** One project's last poll as the notifier sees it: the incidents, or why the poll failed. */
export interface PollState {
  summary?: readonly WatchedIncident[];
  error?: string;
}

/**
 * What the notifier knows of each project's incidents. Only a good answer teaches it anything: a
 * failed poll is no news, never an empty list, or the next good list would look all new.
 */
export class IncidentWatch {
  private readonly known = new Map<string, Map<string, string>>();
  // The poller hands every project's state on each change; the same object is no new answer.
  private readonly handled = new Map<string, PollState>();

  /** The changes this state of the project brings; none for a failure or a state seen before. */
  observe(projectId: string, state: PollState): IncidentChange[] {
    if (!state.summary || state.error !== undefined || state === this.handled.get(projectId)) {
      return [];
    }
    this.handled.set(projectId, state);
    const changes = changesOf(projectId, this.known.get(projectId), state.summary);
    this.known.set(projectId, new Map(state.summary.map((i) => [i.id, i.status])));
    return changes;
  }
}

export interface DesktopNote {
  /** The same event always has the same id, so a repeat replaces rather than adds. */
  id: string;
  title: string;
  body: string;
  /** What a click opens: "<project id>/<incident id>". */
  target: string;
}

export interface NoteContext {
  choice: NotificationChoice;
  /** The selected project while the window has the focus; undefined when it has not. */
  focusedProject: string | undefined;
  projectName(projectId: string): string;
  /** Ids of events already notified; the ones notified now are added. */
  seen: Set<string>;
}

function text(change: IncidentChange, project: string): { title: string; body: string } {
  const what = change.incident.title || change.incident.id;
  switch (change.kind) {
    case 'critical':
      return { title: `${project}: new critical incident`, body: what };
    case 'approval':
      return { title: `${project}: a plan waits for your approval`, body: what };
    case 'outcome':
      return {
        title: `${project}: incident ${change.incident.status === 'recovered' ? 'recovered' : 'rolled back'}`,
        body: what,
      };
  }
}

/** The notifications to raise for these changes; each event at most once per run. */
export function notesFor(changes: readonly IncidentChange[], ctx: NoteContext): DesktopNote[] {
  const out: DesktopNote[] = [];
  for (const change of changes) {
    if (!ctx.choice[change.kind]) continue;
    if (ctx.focusedProject === change.projectId) continue;
    const id = `${change.projectId}/${change.incident.id}/${change.kind}/${change.incident.status}`;
    if (ctx.seen.has(id)) continue;
    ctx.seen.add(id);
    out.push({
      id,
      ...text(change, ctx.projectName(change.projectId)),
      target: `${change.projectId}/${change.incident.id}`,
    });
  }
  return out;
}

/** The project and incident a clicked notification's target names, if it names both. */
export function parseTarget(
  target: unknown,
): { projectId: string; incidentId: string } | undefined {
  if (typeof target !== 'string') return undefined;
  const at = target.indexOf('/');
  if (at <= 0 || at === target.length - 1) return undefined;
  return { projectId: target.slice(0, at), incidentId: target.slice(at + 1) };
}
