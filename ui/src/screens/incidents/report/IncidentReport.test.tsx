import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeCore, renderWithApp } from '../testkit';
import { HASH, recoveredEntries, recoveredIncident } from './fixture';
import { IncidentReport } from './IncidentReport';

function serve(audit: 'ok' | 'fails' = 'ok') {
  return fakeCore((req) => {
    if (req.path.startsWith('/api/incidents/INC-1041?'))
      return { body: { incident: recoveredIncident() } };
    if (req.path.startsWith('/api/audit?')) {
      return audit === 'ok'
        ? { body: { entries: recoveredEntries(), chain: { intact: false, broken_at_seq: 18 } } }
        : { status: 500, body: { message: 'ledger unavailable' } };
    }
    return undefined;
  });
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__TOVRA__;
});

describe('incident report page', () => {
  it('reads the incident and the audit once, and shows the verdict with the break among its entries', async () => {
    const { sent } = serve();
    renderWithApp(<IncidentReport id="INC-1041" />);
    await screen.findByText(HASH);
    expect(sent.map((r) => r.path)).toEqual([
      '/api/audit?limit=500&project_id=acme',
      '/api/incidents/INC-1041?project_id=acme',
    ]);
    expect(screen.getByText(/Chain broken at entry 18: the ledger was modified/)).toBeTruthy();
    expect(screen.getByText("Entry 18 is one of this incident's entries.")).toBeTruthy();
    // Core text is marked for its own direction.
    expect(screen.getByText('Too few replicas for the load').getAttribute('dir')).toBe('auto');
  });

  it('still reports the incident when the audit trail fails, saying the audit part is missing', async () => {
    serve('fails');
    renderWithApp(<IncidentReport id="INC-1041" />);
    await screen.findByText(HASH);
    expect(
      screen.getByText('Missing: the audit trail could not be read (ledger unavailable).'),
    ).toBeTruthy();
    expect(screen.getByText('Missing: the audit trail could not be read.')).toBeTruthy();
  });

  it('copies the Markdown to the clipboard', async () => {
    serve();
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const { app } = renderWithApp(<IncidentReport id="INC-1041" />);
    fireEvent.click(await screen.findByRole('button', { name: /Copy as Markdown/ }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Copied as Markdown', 'ok'));
    const md = (writeText.mock.calls[0] as unknown as [string])[0];
    expect(md.startsWith('# cart-api crash-looping in shop\n')).toBe(true);
    expect(md).toContain(`- **Plan hash:** \`${HASH}\``);
  });

  it('saves through the shell and names the file, staying disabled until the shell answers', async () => {
    serve();
    let answer!: (v: unknown) => void;
    const invoke = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    window.__TOVRA__ = { invoke };
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    const { app } = renderWithApp(<IncidentReport id="INC-1041" />);
    const button = await screen.findByRole('button', { name: /Save as PDF/ });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('save_incident_report_pdf', { id: 'INC-1041' });
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(true));
    answer({ path: '/home/u/Downloads/tovra-incident-INC-1041.pdf' });
    await waitFor(() =>
      expect(app.toast).toHaveBeenCalledWith(
        'Report saved as /home/u/Downloads/tovra-incident-INC-1041.pdf',
        'ok',
      ),
    );
    expect((button as HTMLButtonElement).disabled).toBe(false);
    expect(print).not.toHaveBeenCalled();
  });

  it('shows the shell’s refusal as an error toast', async () => {
    serve();
    window.__TOVRA__ = {
      invoke: vi.fn(async () => {
        throw 'Saving a PDF is not available in this window.';
      }),
    };
    const { app } = renderWithApp(<IncidentReport id="INC-1041" />);
    fireEvent.click(await screen.findByRole('button', { name: /Save as PDF/ }));
    await waitFor(() =>
      expect(app.toast).toHaveBeenCalledWith(
        'Saving a PDF is not available in this window.',
        'error',
      ),
    );
  });

  it('opens the browser’s print dialog in the browser view', async () => {
    serve();
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    renderWithApp(<IncidentReport id="INC-1041" />);
    fireEvent.click(await screen.findByRole('button', { name: /Save as PDF/ }));
    expect(print).toHaveBeenCalledTimes(1);
  });
});
