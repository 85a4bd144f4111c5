import { beforeEach, describe, expect, it } from 'vitest';
import {
  IncidentWatch,
  NO_NOTIFICATIONS,
  NOTIFICATIONS_KEY,
  notesFor,
  parseTarget,
  readChoice,
  type NotificationChoice,
  type PollState,
  type WatchedIncident,
} from './rules';

const inc = (id: string, status: string, severities: string[] = ['warning']): WatchedIncident => ({
  id,
  title: `Title of ${id}`,
  status,
  severities,
});
const ALL_ON: NotificationChoice = { critical: true, approval: true, outcome: true };
const names: Record<string, string> = { acme: 'Acme Shop', globex: 'Globex' };

interface Look {
  project: string;
  incidents?: WatchedIncident[];
  /** A failed poll; `kept` says whether the poller still holds the last good list beside it. */
  error?: { kept: boolean };
}

/** One look at a project after another, through both rules, with a fresh seen set per case. */
function run(looks: Look[], choice: NotificationChoice, focusedProject?: string) {
  const watch = new IncidentWatch();
  const last = new Map<string, readonly WatchedIncident[]>();
  const seen = new Set<string>();
  const notes = [];
  for (const look of looks) {
    // A fresh state object per look, as the poller makes one per answer.
    const state: PollState = look.error
      ? { summary: look.error.kept ? last.get(look.project) : undefined, error: 'HTTP 502' }
      : { summary: look.incidents ?? [] };
    if (state.summary) last.set(look.project, state.summary);
    notes.push(
      ...notesFor(watch.observe(look.project, state), {
        choice,
        focusedProject,
        projectName: (id) => names[id] ?? id,
        seen,
      }),
    );
  }
  return notes.map((n) => `${n.title} | ${n.body} | ${n.target}`);
}

const look = (project: string, ...incidents: WatchedIncident[]): Look => ({ project, incidents });
const failed = (project: string, kept: boolean): Look => ({ project, error: { kept } });
const twoCritical = [inc('a', 'open', ['critical']), inc('b', 'stalled', ['critical'])];

describe('notification rules', () => {
  it.each<{
    name: string;
    looks: Look[];
    choice?: NotificationChoice;
    focused?: string;
    expected: string[];
  }>([
    {
      name: 'off by default: nothing at all',
      looks: [look('acme'), look('acme', inc('i1', 'open', ['critical']))],
      choice: NO_NOTIFICATIONS,
      expected: [],
    },
    {
      name: 'a new critical incident, named with its project',
      looks: [look('acme'), look('acme', inc('i1', 'open', ['warning', 'critical']))],
      expected: ['Acme Shop: new critical incident | Title of i1 | acme/i1'],
    },
    {
      name: 'a new incident that is not critical is no news',
      looks: [look('acme'), look('acme', inc('i1', 'open', ['warning']))],
      expected: [],
    },
    {
      name: 'what is already there at the first look is not news',
      looks: [look('acme', inc('i1', 'awaiting_approval', ['critical']))],
      expected: [],
    },
    {
      name: 'a plan waiting for approval, once, however often it is seen',
      looks: [
        look('globex', inc('i2', 'diagnosed')),
        look('globex', inc('i2', 'awaiting_approval')),
        look('globex', inc('i2', 'awaiting_approval')),
        look('globex', inc('i2', 'executing')),
      ],
      expected: ['Globex: a plan waits for your approval | Title of i2 | globex/i2'],
    },
    {
      name: 'recovered and rolled back, each once',
      looks: [
        look('acme', inc('a', 'verifying'), inc('b', 'verifying')),
        look('acme', inc('a', 'recovered'), inc('b', 'rolled_back')),
        look('acme', inc('a', 'recovered'), inc('b', 'rolled_back')),
      ],
      expected: [
        'Acme Shop: incident recovered | Title of a | acme/a',
        'Acme Shop: incident rolled back | Title of b | acme/b',
      ],
    },
    {
      name: 'only the kinds turned on',
      looks: [
        look('acme', inc('a', 'diagnosed'), inc('b', 'verifying')),
        look(
          'acme',
          inc('a', 'awaiting_approval'),
          inc('b', 'recovered'),
          inc('c', 'open', ['critical']),
        ),
      ],
      choice: { critical: false, approval: true, outcome: false },
      expected: ['Acme Shop: a plan waits for your approval | Title of a | acme/a'],
    },
    {
      name: 'not while the window is focused on that project; other projects still notify',
      looks: [
        look('acme'),
        look('globex'),
        look('acme', inc('a', 'open', ['critical'])),
        look('globex', inc('g', 'open', ['critical'])),
      ],
      focused: 'acme',
      expected: ['Globex: new critical incident | Title of g | globex/g'],
    },
    {
      name: 'the same incident id in two projects is two events',
      looks: [
        look('acme'),
        look('globex'),
        look('acme', inc('INC-1', 'awaiting_approval')),
        look('globex', inc('INC-1', 'awaiting_approval')),
      ],
      expected: [
        'Acme Shop: a plan waits for your approval | Title of INC-1 | acme/INC-1',
        'Globex: a plan waits for your approval | Title of INC-1 | globex/INC-1',
      ],
    },
    {
      name: 'a project the list does not name is shown by its id',
      looks: [look('new-client'), look('new-client', inc('x', 'awaiting_approval'))],
      expected: ['new-client: a plan waits for your approval | Title of x | new-client/x'],
    },
    {
      name: 'failed polls, with or without the last list kept, are no news and empty nothing',
      looks: [
        look('acme', ...twoCritical),
        failed('acme', true),
        failed('acme', false),
        look('acme', ...twoCritical),
      ],
      expected: [],
    },
    {
      name: 'a failure before the first answer: the first good list still only learns',
      looks: [failed('acme', false), look('acme', ...twoCritical)],
      expected: [],
    },
    {
      name: 'an incident that came while polls failed is news once they answer again',
      looks: [look('acme', twoCritical[0]!), failed('acme', true), look('acme', ...twoCritical)],
      expected: ['Acme Shop: new critical incident | Title of b | acme/b'],
    },
  ])('$name', ({ looks, choice = ALL_ON, focused, expected }) => {
    expect(run(looks, choice, focused)).toEqual(expected);
  });

  it('the same state handed over again is not a second answer', () => {
    const watch = new IncidentWatch();
    watch.observe('acme', { summary: [] });
    const state: PollState = { summary: twoCritical };
    expect(watch.observe('acme', state).map((c) => c.incident.id)).toEqual(['a', 'b']);
    expect(watch.observe('acme', state)).toEqual([]);
  });
});

describe('notification choice', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    [null, NO_NOTIFICATIONS],
    ['not json', NO_NOTIFICATIONS],
    ['{"critical":true,"approval":"yes"}', { critical: true, approval: false, outcome: false }],
    ['[true,true,true]', NO_NOTIFICATIONS],
  ])('%j reads as %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem(NOTIFICATIONS_KEY, stored);
    expect(readChoice()).toEqual(expected);
  });
});

describe('parseTarget', () => {
  it.each([
    ['acme/INC-1', { projectId: 'acme', incidentId: 'INC-1' }],
    ['acme/a/b', { projectId: 'acme', incidentId: 'a/b' }],
    ['acme/', undefined],
    ['/INC-1', undefined],
    ['', undefined],
    [42, undefined],
  ])('%j', (target, expected) => {
    expect(parseTarget(target)).toEqual(expected);
  });
});
