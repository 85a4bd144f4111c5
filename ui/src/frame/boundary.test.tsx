import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { coreRequest } from '../core/request';
import { AppChooser } from '../startup/AppChooser';
import { AppProvider } from './AppContext';

vi.mock('../core/request', () => ({ coreRequest: vi.fn() }));
vi.mock('../core/live', () => ({ openLiveEvents: () => () => undefined }));

// One screen that always fails to draw, one that fails until told otherwise, one that works.
const state = { flaky: true };
function Broken(): never {
  throw new Error('cannot read properties of undefined (reading "steps")');
}
function Flaky() {
  if (state.flaky) throw new Error('not yet');
  return <h1>Audit works now</h1>;
}
function Fine() {
  return <h1>Connectors screen</h1>;
}
vi.mock('./screens', () => ({
  screenFor: (folder: string) =>
    ({ incidents: Broken, audit: Flaky, connectors: Fine })[folder] ?? undefined,
  isLazyScreen: () => false,
}));

beforeEach(() => {
  state.flaky = true;
  localStorage.clear();
  window.history.replaceState(null, '', '/#/incidents/inc-1');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.mocked(coreRequest).mockImplementation(async (path: string) => {
    if (path === '/api/projects')
      return { projects: [{ id: 'acme', name: 'Acme', domains: [], repos: [], namespaces: [] }] };
    if (path === '/api/health') return { version: '1' };
    return { incidents: [] };
  });
});

function go(hash: string) {
  act(() => {
    window.location.hash = hash;
    window.dispatchEvent(new HashChangeEvent('hashchange'));
  });
}

describe('a screen that fails to draw', () => {
  it('fails alone: the frame and sidebar stay, and another route works', async () => {
    render(
      <AppProvider>
        <AppChooser />
      </AppProvider>,
    );
    const card = await screen.findByRole('alert');
    expect(card).toHaveTextContent('This view failed to render');
    expect(card).toHaveTextContent('The rest of Tovra is unaffected.');
    expect(card).toHaveTextContent('cannot read properties of undefined (reading "steps")');
    // The card sits in the screen's own page frame; the sidebar is untouched.
    expect(screen.getByRole('heading', { level: 1, name: 'Incidents' })).toBeInTheDocument();
    expect(screen.getByRole('link', { name: /Incidents/ })).toHaveAttribute('aria-current', 'page');
    expect(
      screen.getByRole('button', { name: 'Switch project. Current: Acme' }),
    ).toBeInTheDocument();

    await userEvent.click(screen.getByRole('link', { name: /Connectors/ }));
    expect(await screen.findByRole('heading', { name: 'Connectors screen' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();

    // Back on the failing route the boundary tries again, and fails again, alone.
    go('#/incidents/inc-1');
    expect(await screen.findByRole('alert')).toHaveTextContent('This view failed to render');
  });

  it('"Try again" draws the screen anew', async () => {
    window.history.replaceState(null, '', '/#/audit');
    render(
      <AppProvider>
        <AppChooser />
      </AppProvider>,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('not yet');
    state.flaky = false;
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('heading', { name: 'Audit works now' })).toBeInTheDocument();
  });
});
