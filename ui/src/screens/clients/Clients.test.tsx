import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../core/errors';
import { coreRequest } from '../../core/request';
import { resolveScope } from '../../core/scope';
import type { Project } from '../../core/types';
import { navGroups } from '../../frame/Sidebar';
import { TestApp } from '../../frame/testing';
import ClientsScreen from './index';

vi.mock('../../core/request', () => ({ coreRequest: vi.fn() }));
vi.mock('../../core/scope', async (load) => ({
  ...(await load<typeof import('../../core/scope')>()),
  resolveScope: vi.fn(),
}));

const p = (id: string, name: string, watcher: Project['watcher']): Project => ({
  id,
  name,
  domains: [],
  repos: [],
  namespaces: [],
  watcher,
});
const projects = [
  p('acme', 'Acme Shop', { kind: 'local', node_id: null }),
  p('globex', 'Globex', { kind: 'local', node_id: null }),
  p('far', 'Far Away', { kind: 'self_deployed', node_id: 'n9' }),
];
const now = Math.floor(Date.now() / 1000);

beforeEach(() => {
  window.history.replaceState(null, '', '/#/clients');
  vi.mocked(resolveScope).mockImplementation(async (project) => {
    if (project?.id === 'far')
      throw new CoreError('The Tovra core is not reachable.', 0, 'UNREACHABLE');
    return { core: { url: '', token: 't' }, projectParam: project!.id };
  });
  vi.mocked(coreRequest).mockImplementation(async (path: string, schema) => {
    const acme = path.endsWith('project_id=acme');
    const body = path.startsWith('/api/incidents')
      ? {
          incidents: acme
            ? [
                {
                  id: 'i1',
                  status: 'awaiting_approval',
                  opened_at: now - 7200,
                  updated_at: now - 3700,
                },
                { id: 'i2', status: 'open', opened_at: now - 60 },
                { id: 'i3', status: 'resolved', opened_at: now - 60 },
              ]
            : [],
        }
      : {
          services: acme
            ? [
                { entity: 'a', status: 'critical' },
                { entity: 'b', status: 'ok' },
              ]
            : [{ entity: 'c', status: 'ok' }],
        };
    // The real client parses every answer; so does this stand-in.
    const v = await import('valibot');
    return v.parse(schema, body) as never;
  });
});

describe('all clients overview', () => {
  it('shows one row per project with incidents, waits, failing services and reachability', async () => {
    const selectProject = vi.fn();
    render(
      <TestApp app={{ projects, selectProject }}>
        <ClientsScreen parts={[]} />
      </TestApp>,
    );
    const row = async (name: string) =>
      within((await screen.findByRole('button', { name })).closest('tr')!);

    const acme = await row('Acme Shop');
    await acme.findByText('reachable');
    expect(acme.getByText('this computer')).toBeInTheDocument();
    expect(acme.getByText('1 awaiting approval')).toBeInTheDocument();
    expect(acme.getByText('1 open')).toBeInTheDocument();
    expect(acme.getByText('oldest 1h ago')).toBeInTheDocument();
    expect(acme.getByText('1 of 2')).toBeInTheDocument();

    const globex = await row('Globex');
    await globex.findByText('reachable');
    expect(globex.getAllByText('none')).toHaveLength(2);
    expect(globex.getByText('none of 1')).toBeInTheDocument();

    const far = await row('Far Away');
    await far.findByText('unreachable');
    expect(far.getByText('The Tovra core is not reachable.')).toBeInTheDocument();
    expect(far.getByText('self deployed')).toBeInTheDocument();
    expect(far.getByText('n9')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: 'Globex' }));
    expect(selectProject).toHaveBeenCalledWith('globex');
    expect(window.location.hash).toBe('#/overview');
  });
});

describe('sidebar link', () => {
  it.each([
    [0, 'Dashboard'],
    [1, 'Dashboard'],
    [2, 'All clients'],
    [50, 'All clients'],
  ])('with %i projects the first link is %s', (count, first) => {
    expect(navGroups(count)[0]!.links[0]!.label).toBe(first);
  });
});
