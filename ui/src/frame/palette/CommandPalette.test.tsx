import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { idleSource, TestApp, testProject } from '../testing';
import { CommandPalette } from './CommandPalette';
import { RECENT_KEY } from './match';

const lists: Record<string, unknown> = {};
// Each list as a settled poll; the frame's own modules import the poll too, so no imports here.
vi.mock('../../core/poll', () => ({
  usePoll: (path: string) => ({
    data: lists[path],
    error: undefined,
    loading: false,
    reload: async () => undefined,
  }),
}));

const incident = (id: string, title: string) =>
  ({ id, title, status: 'open', opened_at: 0 }) as never;

function setup() {
  const selectProject = vi.fn();
  render(
    <TestApp
      app={{
        projects: [testProject, { ...testProject, id: 'globex', name: 'Globex Retail' }],
        selectProject,
      }}
      live={{
        incidents: idleSource({
          incidents: [incident('INC-7', 'Checkout latency rising'), incident('INC-9', 'Disk full')],
        }),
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
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toEqual(['conversation:acme:s 1']);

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
