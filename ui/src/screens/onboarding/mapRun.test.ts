import { describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../core/errors';
import {
  chipDelayMs,
  mapNote,
  mapTarget,
  mapTitle,
  nodeChip,
  runMap,
  watchNote,
  type MapApi,
  type Phase,
  type PhaseKey,
  type Snapshot,
} from './mapRun';

const snapshot = (nodes: number, edges = 0): Snapshot => ({
  nodes: Array.from({ length: nodes }, (_, i) => ({ id: `n${i}`, kind: 'k8s_pod', name: `p${i}` })),
  edges: Array.from({ length: edges }, () => ({})),
  errors: new Map(),
});

function setup(over: Partial<MapApi> = {}) {
  const calls: string[] = [];
  const api: MapApi = {
    savePlacement: vi.fn(async (w) => void calls.push(`place ${w.kind} ${w.node_id}`)),
    syncCredentials: vi.fn(async (id) => void calls.push(`sync ${id}`)),
    activate: vi.fn(async () => {
      calls.push('activate');
      return { started: [1, 2, 3], skipped: [] };
    }),
    discover: vi.fn(async () => {
      calls.push('discover');
      return snapshot(4, 3);
    }),
    scan: vi.fn(async () => void calls.push('scan')),
    ...over,
  };
  const phases: Record<PhaseKey, Phase[]> = { watch: [], map: [], code: [] };
  const failed: string[] = [];
  let shot: Snapshot | undefined;
  const out = {
    phase: (k: PhaseKey, p: Phase) => phases[k].push(p),
    snapshot: (s: Snapshot) => (shot = s),
    failed: (m: string) => failed.push(m),
  };
  return { api, out, calls, phases, failed, shot: () => shot };
}

const last = (list: Phase[]) => list[list.length - 1];

describe('the map step', () => {
  it('places, activates, discovers and scans, noting each phase', async () => {
    const t = setup();
    await runMap({ kind: 'local' }, 2, t.api, t.out);
    expect(t.calls).toEqual(['place local null', 'activate', 'discover', 'scan']);
    expect(last(t.phases.watch)).toEqual({ state: 'ok', note: '3 watching' });
    expect(last(t.phases.map)).toEqual({ state: 'ok', note: '4 components, 3 links' });
    expect(t.phases.code).toEqual([
      { state: 'run' },
      { state: 'ok', note: 'Reading 2 repositories in the background' },
    ]);
    expect(t.shot()?.nodes).toHaveLength(4);
    expect(t.failed).toEqual([]);
  });

  it.each([
    ['ssh', 'n-1'],
    ['self_deployed', 'n-2'],
  ] as const)('hands a %s node the credentials before it starts', async (kind, node) => {
    const t = setup();
    await runMap({ kind, node_id: node, remote: { url: 'http://n', token: 't' } }, 0, t.api, t.out);
    expect(t.calls.slice(0, 3)).toEqual([`place ${kind} ${node}`, `sync ${node}`, 'activate']);
  });

  it('skips the code with no repositories', async () => {
    const t = setup();
    await runMap({ kind: 'local' }, 0, t.api, t.out);
    expect(t.api.scan).not.toHaveBeenCalled();
    expect(t.phases.code).toEqual([{ state: 'skip', note: 'No repositories connected' }]);
  });

  it('a scan that cannot start marks the code bad without failing the step', async () => {
    const t = setup({ scan: () => Promise.reject(new CoreError('no', 409)) });
    await runMap({ kind: 'local' }, 1, t.api, t.out);
    expect(last(t.phases.code)).toEqual({
      state: 'bad',
      note: 'Could not start the scan; rescan from the dashboard',
    });
    expect(t.failed).toEqual([]);
  });

  it.each<[string, Partial<MapApi>, PhaseKey]>([
    ['saving the placement', { savePlacement: () => Promise.reject(new Error('Nope')) }, 'watch'],
    ['activating', { activate: () => Promise.reject(new Error('Nope')) }, 'watch'],
    ['discovering', { discover: () => Promise.reject(new Error('Nope')) }, 'map'],
  ])('a failure while %s marks that phase bad and stops', async (_what, over, phase) => {
    const t = setup(over);
    await runMap({ kind: 'local' }, 1, t.api, t.out);
    expect(last(t.phases[phase])).toEqual({ state: 'bad', note: 'Nope' });
    expect(t.failed).toEqual(['Nope']);
    expect(t.api.scan).not.toHaveBeenCalled();
    expect(t.phases.code).toEqual([]);
  });
});

describe('texts and timing of the map step', () => {
  it('lists skipped connectors after the started count', () => {
    expect(
      watchNote({
        started: [1],
        skipped: [
          { connector: 'runpod', reason: 'used on demand only' },
          { connector: 'sentry', reason: 'nothing to watch yet' },
        ],
      }),
    ).toBe('1 watching, 2 skipped: runpod (used on demand only); sentry (nothing to watch yet)');
    expect(watchNote({ started: [], skipped: [] })).toBe('0 watching');
  });

  it.each([
    [undefined, 'Mapping your infrastructure'],
    [snapshot(0), 'Acme is set up'],
    [snapshot(1), 'Found 1 component in Acme'],
    [snapshot(7), 'Found 7 components in Acme'],
  ])('titles the step by the snapshot', (s, title) => {
    expect(mapTitle(s, 'Acme')).toBe(title);
  });

  it.each([
    [snapshot(1, 0), '1 component, 0 links'],
    [snapshot(1, 1), '1 component, 1 link'],
    [snapshot(0, 0), '0 components, 0 links'],
    [snapshot(4, 3), '4 components, 3 links'],
  ])('notes what the map found, counted in the right number', (s, note) => {
    expect(mapNote(s)).toBe(note);
  });

  it('shows a kind with its first underscore as a space', () => {
    expect(nodeChip({ id: 'x', kind: 'k8s_cron_job', name: 'nightly' })).toBe(
      'k8s cron_job · nightly',
    );
  });

  it('staggers chips 40 ms apart and never later than 2 s', () => {
    expect([0, 1, 10, 50, 51, 500].map(chipDelayMs)).toEqual([0, 40, 400, 2000, 2000, 2000]);
  });

  it('targets the node core with "default" for a remote placement, else the project here', () => {
    const remote = { url: 'http://127.0.0.1:9', token: 't' };
    expect(mapTarget('acme', { kind: 'ssh', node_id: 'n', remote })).toEqual({
      core: remote,
      projectParam: 'default',
    });
    expect(mapTarget('acme', { kind: 'local' })).toEqual({ projectParam: 'acme' });
  });
});
