import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { idleSource, TestApp, testProject } from '../testing';
import { CommandPalette } from './CommandPalette';
import { MATCH_CHARS, RECENT_KEY } from './match';

// Each list's poll: its answer, or still waiting, or failed. The frame's own modules import the
// poll too, so the mock imports nothing of this module's.
const polls = vi.hoisted(() => ({
  lists: {} as Record<string, unknown>,
  listeners: new Set<() => void>(),
}));
const PENDING = 'pending';
const FAILED = 'failed';
vi.mock('../../core/poll', async () => {
  const { useSyncExternalStore } = await import('react');
  const subscribe = (listener: () => void) => {
    polls.listeners.add(listener);
    return () => polls.listeners.delete(listener);
  };
  return {
    usePoll: (path: string) => {
      const state = useSyncExternalStore(subscribe, () => polls.lists[path]);
      return {
        data: state === PENDING || state === FAILED ? undefined : state,
        error: state === FAILED ? 'The core did not answer' : undefined,
        loading: state === PENDING,
        reload: async () => undefined,
      };
    },
  };
});
const lists = polls.lists;
/** The list at `path` answers (or fails) now. */
function answer(path: string, state: unknown) {
  act(() => {
    lists[path] = state;
    polls.listeners.forEach((l) => l());
  });
}

const incident = (id: string, title: string) =>
  ({ id, title, status: 'open', opened_at: 0 }) as never;

function setup(
  incidents = [incident('INC-7', 'Checkout latency rising'), incident('INC-9', 'Disk full')],
) {
  const selectProject = vi.fn();
  render(
    <TestApp
      app={{
        projects: [testProject, { ...testProject, id: 'globex', name: 'Globex Retail' }],
        selectProject,
      }}
      live={{
        incidents: idleSource({ incidents }),
      }}
    >
      <label>
        Filter <input />
      </label>
      <button type="button">Elsewhere</button>
      <CommandPalette />
    </TestApp>,
  );
  return { selectProject, user: userEvent.setup() };
}

const combobox = () => screen.getByRole('combobox');
const options = () => within(screen.getByRole('listbox')).getAllByRole('option');
const activeOption = () => {
  const id = combobox().getAttribute('aria-activedescendant');
  return id ? document.getElementById(id) : null;
};

beforeEach(() => {
  localStorage.clear();
  window.history.replaceState(null, '', '/#/');
  lists['/api/connectors'] = { connectors: [{ id: 'github', name: 'GitHub' }] };
  lists['/api/telemetry?range=1h'] = { services: [{ entity: 'svc/checkout', name: 'checkout' }] };
  lists['/api/chat/sessions'] = {
    sessions: [{ session_id: 's 1', title: 'Why is checkout slow?' }],
  };
});

describe('command palette with a huge label', () => {
  it('draws only the part it matched against, and goes to the incident', async () => {
    const { user } = setup([incident('INC-L', `Ab ${'x'.repeat(100_000)}`)]);
    await user.keyboard('{Control>}k{/Control}ab');
    const row = options().find((o) => o.textContent?.endsWith('Incident'))!;
    const label = row.querySelector('.palette-label')!;
    expect(label.querySelector('mark')?.textContent).toBe('Ab');
    expect(label.textContent).toBe(`Ab ${'x'.repeat(MATCH_CHARS - 3)}…`);
    expect(label.querySelector('[title]')?.getAttribute('title')?.length).toBe(1000);
    await user.click(row);
    expect(window.location.hash).toBe('#/incidents/INC-L');
  });
});

describe('command palette keyboard flow', () => {
  it('opens on Ctrl+K, finds by typing, moves with the arrows and goes on Enter', async () => {
    const { user } = setup();
    await user.click(screen.getByRole('button', { name: 'Elsewhere' }));
    await user.keyboard('{Control>}k{/Control}');
    expect(screen.getByRole('dialog', { name: 'Go to' })).toBeInTheDocument();
    expect(combobox()).toHaveFocus();

    await user.keyboard('checkout');
    expect(options().map((o) => o.textContent)).toEqual([
      'checkoutService',
      'Checkout latency risingIncident',
      'Why is checkout slow?Conversation',
    ]);
    expect(activeOption()).toBe(options()[0]);
    expect(options()[0]).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('status')).toHaveTextContent('3 results');

    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}');
    expect(activeOption()).toBe(options()[2]); // wrapped past the end and back
    await user.keyboard('{ArrowUp}{Enter}');
    expect(window.location.hash).toBe('#/incidents/INC-7');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Elsewhere' })).toHaveFocus();
  });

  it('puts the last choice first next time and remembers it across runs', async () => {
    const { user } = setup();
    await user.keyboard('{Control>}k{/Control}');
    await user.keyboard('why{Enter}');
    expect(window.location.hash).toBe('#/chat/session/s%201');
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toEqual([
      {
        key: 'conversation:acme:s 1',
        kind: 'conversation',
        label: 'Why is checkout slow?',
        route: 'chat/session/s%201',
      },
    ]);

    await user.keyboard('{Control>}k{/Control}');
    expect(options()[0]).toHaveTextContent('Why is checkout slow?');
    expect(options()[0]).toHaveTextContent('recent');
    expect(options()[1]).toHaveTextContent('All clients'); // two projects: the overview leads the screens
  });

  it('switches project when a project is chosen', async () => {
    const { user, selectProject } = setup();
    await user.keyboard('{Control>}k{/Control}glob{Enter}');
    expect(selectProject).toHaveBeenCalledWith('globex');
    expect(window.location.hash).toBe('#/overview');
  });

  it('opens on "/" only outside text boxes, and Escape or the shortcut close it', async () => {
    const { user } = setup();
    await user.click(screen.getByRole('textbox', { name: 'Filter' }));
    await user.keyboard('/');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Filter' })).toHaveValue('/');

    await user.click(screen.getByRole('button', { name: 'Elsewhere' }));
    await user.keyboard('/');
    expect(combobox()).toHaveValue('');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.keyboard('{Control>}k{/Control}');
    await user.keyboard('{Control>}k{/Control}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says so when nothing matches, and Enter then does nothing', async () => {
    const { user } = setup();
    await user.keyboard('{Control>}k{/Control}qqqq{Enter}');
    expect(screen.getByRole('status')).toHaveTextContent('Nothing matches “qqqq”');
    expect(combobox()).not.toHaveAttribute('aria-activedescendant');
    expect(window.location.hash).toBe('#/');
  });
});

describe('command palette recent entries before the lists answer', () => {
  const conversation = (project: string, id: string, label: string) => ({
    key: `conversation:${project}:${id}`,
    kind: 'conversation',
    label,
    route: `chat/session/${encodeURIComponent(id)}`,
  });
  const storeRecent = (...entries: unknown[]) =>
    localStorage.setItem(RECENT_KEY, JSON.stringify(entries));

  beforeEach(() => {
    storeRecent(
      conversation('acme', 's 1', 'Why was checkout slow?'),
      {
        key: 'connector:acme:github',
        kind: 'connector',
        label: 'GitHub',
        detail: 'github',
        route: 'connectors/github',
      },
      conversation('globex', 's 8', 'Another project'),
    );
    lists['/api/connectors'] = PENDING;
    lists['/api/chat/sessions'] = PENDING;
  });

  it('lists them at once, then takes the names the lists answer with', async () => {
    const { user } = setup();
    await user.keyboard('{Control>}k{/Control}');
    expect(
      options()
        .slice(0, 2)
        .map((o) => o.textContent),
    ).toEqual(['Why was checkout slow?recentConversation', 'GitHubrecentConnector']);
    expect(screen.queryByText('Another project')).toBeNull(); // kept for its own project

    answer('/api/chat/sessions', {
      sessions: [{ session_id: 's 1', title: 'Why is checkout slow?' }],
    });
    expect(options()[0]).toHaveTextContent('Why is checkout slow?recent');
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)[0].label).toBe('Why is checkout slow?');
  });

  it('keeps them when a list fails, and drops one its answered list no longer holds', async () => {
    const { user } = setup();
    await user.keyboard('{Control>}k{/Control}');
    answer('/api/chat/sessions', FAILED);
    answer('/api/connectors', { connectors: [] });
    expect(options()[0]).toHaveTextContent('Why was checkout slow?recent');
    expect(screen.queryByText('GitHub')).toBeNull();
    await user.keyboard('{Enter}');
    expect(window.location.hash).toBe('#/chat/session/s%201');
  });

  it('keeps the highlighted entry highlighted while lists answer', async () => {
    lists['/api/telemetry?range=1h'] = PENDING;
    const { user } = setup();
    await user.keyboard('{Control>}k{/Control}checkout');
    expect(activeOption()).toHaveTextContent('Why was checkout slow?');
    await user.keyboard('{ArrowDown}');
    expect(activeOption()).toHaveTextContent('Checkout latency rising');

    // A better match arrives above the highlighted one.
    answer('/api/telemetry?range=1h', { services: [{ entity: 'svc/checkout', name: 'checkout' }] });
    expect(options().map((o) => o.textContent)).toContain('checkoutService');
    expect(activeOption()).toHaveTextContent('Checkout latency rising');
    await user.keyboard('{Enter}');
    expect(window.location.hash).toBe('#/incidents/INC-7');
  });
});
