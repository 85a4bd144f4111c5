import { describe, expect, it } from 'vitest';
import type { CoreConnection, Project } from '../../core/types';
import type { WatchRecord } from '../connectors/logic';
import { handOver, MoveError, moveWatcher, type MoveApi, type PlacementChoice } from './placement';

const NODE_CORE: CoreConnection = {
  url: 'http://127.0.0.1:9001',
  token: 'n-tok',
  reviewToken: 'n-rev',
};

const watch = (id: string): WatchRecord => ({
  watch_id: id,
  connector: 'aws',
  target: `i-${id}`,
  interval: 60,
  status: 'healthy',
});

type Step = 'stop' | 'save' | 'sync' | 'activateRemote' | 'activateLocal';

/**
 * Two cores' worth of state the sequence changes, so each case can say what is left where:
 * the watches still running on the watcher being left, the saved placement, the nodes that
 * received credentials and the core that was told to watch.
 */
function world(opts: { watches?: string[]; failAt?: Step; failStopOf?: string } = {}) {
  const state = {
    running: new Set(opts.watches ?? []),
    placement: { kind: 'local', node_id: null } as { kind: string; node_id: string | null },
    synced: [] as string[],
    activated: [] as string[],
    order: [] as string[],
  };
  const step = async (name: Step, effect: () => void) => {
    state.order.push(name);
    if (opts.failAt === name) throw new Error(`${name} failed`);
    effect();
  };
  const api: MoveApi = {
    stopWatch: (w) =>
      step('stop', () => {
        if (w.watch_id === opts.failStopOf) throw new Error('gone');
        state.running.delete(w.watch_id);
      }),
    savePlacement: (p) => step('save', () => (state.placement = p)),
    syncCredentials: (id) => step('sync', () => state.synced.push(id)),
    activateRemote: (core) => step('activateRemote', () => state.activated.push(core.url)),
    activateLocal: () => step('activateLocal', () => state.activated.push('local')),
  };
  const watches = [...state.running].map(watch);
  return { api, state, watches };
}

const SSH: PlacementChoice = { kind: 'ssh', node_id: 'node-1', remote: NODE_CORE };
const LOCAL: PlacementChoice = { kind: 'local' };

describe('move watcher', () => {
  it('with no watches goes straight to saving the placement', async () => {
    const w = world();
    await moveWatcher(SSH, [], w.api);
    expect(w.state.order).toEqual(['save', 'sync', 'activateRemote']);
    expect(w.state).toMatchObject({
      placement: { kind: 'ssh', node_id: 'node-1' },
      synced: ['node-1'],
      activated: [NODE_CORE.url],
    });
  });

  it('local to local still stops every watch, saves and activates the project again', async () => {
    const w = world({ watches: ['a', 'b'] });
    await moveWatcher(LOCAL, w.watches, w.api);
    expect(w.state.order).toEqual(['stop', 'stop', 'save', 'activateLocal']);
    expect(w.state.running.size).toBe(0);
    expect(w.state.placement).toEqual({ kind: 'local', node_id: null });
    expect(w.state.synced).toEqual([]);
    expect(w.state.activated).toEqual(['local']);
  });

  it('a watch that will not stop does not hold the move up', async () => {
    const w = world({ watches: ['a', 'b'], failStopOf: 'a' });
    await moveWatcher(SSH, w.watches, w.api);
    expect([...w.state.running]).toEqual(['a']);
    expect(w.state.placement.node_id).toBe('node-1');
  });

  it.each<[Step, object]>([
    ['save', { placement: { kind: 'local', node_id: null }, synced: [], activated: [] }],
    ['sync', { placement: { kind: 'ssh', node_id: 'node-1' }, synced: [], activated: [] }],
    [
      'activateRemote',
      { placement: { kind: 'ssh', node_id: 'node-1' }, synced: ['node-1'], activated: [] },
    ],
  ])('a failure at %s stops there; the watches stay stopped', async (failAt, left) => {
    const w = world({ watches: ['a'], failAt });
    const err = await moveWatcher(SSH, w.watches, w.api).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(MoveError);
    expect(err).toMatchObject({
      message: `${failAt} failed`,
      step: failAt === 'activateRemote' ? 'activate' : failAt,
      core: failAt === 'activateRemote' ? NODE_CORE.url : 'local',
      stopped: 1,
    });
    expect(w.state).toMatchObject(left);
    expect(w.state.running.size).toBe(0);
    expect(w.state.order.at(-1)).toBe(failAt);
  });

  it('a failed local activation leaves the placement saved', async () => {
    const w = world({ watches: ['a'], failAt: 'activateLocal' });
    await expect(moveWatcher(LOCAL, w.watches, w.api)).rejects.toThrow('activateLocal failed');
    expect(w.state.placement).toEqual({ kind: 'local', node_id: null });
  });

  it('a self-deployed choice without a remote connection activates on the local core', async () => {
    const w = world();
    await moveWatcher({ kind: 'self_deployed', node_id: 'node-2' }, [], w.api);
    expect(w.state.order).toEqual(['save', 'sync', 'activateLocal']);
  });
});

describe('node hand-over', () => {
  const project: Project & { description: string } = {
    id: 'acme-storefront',
    name: 'Acme storefront',
    domains: ['shop.acme.test'],
    repos: ['acme/shop'],
    namespaces: ['prod'],
    watcher: { kind: 'local', node_id: null },
    description: 'kept as it came',
  };

  it('pushes the whole record to the node as its local project "default"', async () => {
    const placed: Array<[CoreConnection, Record<string, unknown>]> = [];
    const choice = await handOver('ssh', 'node-1', project, {
      connection: async (id) =>
        id === 'node-1' ? NODE_CORE : Promise.reject(new Error('no node')),
      placeProject: async (core, p) => void placed.push([core, p]),
    });
    expect(choice).toEqual({ kind: 'ssh', node_id: 'node-1', remote: NODE_CORE });
    expect(placed).toEqual([
      [NODE_CORE, { ...project, id: 'default', watcher: { kind: 'local', node_id: null } }],
    ]);
  });

  it('hands back nothing when the node cannot take the project', async () => {
    await expect(
      handOver('self_deployed', 'node-1', project, {
        connection: async () => NODE_CORE,
        placeProject: async () => Promise.reject(new Error('The Tovra core is not reachable.')),
      }),
    ).rejects.toThrow('not reachable');
  });
});
