import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type * as v from 'valibot';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeCore, renderWithApp } from '../incidents/testkit';
import Screen from './index';
import type { AuditResponse } from './logic';
import { deferred } from '../../testing/deferred';

const answer: v.InferInput<typeof AuditResponse> = {
  entries: [
    {
      seq: 7,
      ts: '2025-06-01T12:00:00Z',
      kind: 'approval_decided',
      actor: 'desktop',
      summary: 'Plan decided',
      decision: 'approved',
    },
    {
      seq: 6,
      ts: '2025-06-01T11:59:00Z',
      kind: 'execution',
      status: 'failed',
      actor: 'tovra',
      incident_id: 'inc-1',
      action: 'scale',
    },
  ],
  chain: { intact: false, broken_at_seq: 42 },
};

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('audit trail', () => {
  it('shows the verdict, rows, and filters list and export by kind', async () => {
    const { sent } = fakeCore((req) => {
      if (req.path.startsWith('/api/audit?')) return { body: answer };
      if (req.path.startsWith('/api/audit.csv')) return { text: 'seq,ts\n1,x\n' };
      return undefined;
    });
    const save = vi.fn();
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    HTMLAnchorElement.prototype.click = save;
    renderWithApp(<Screen parts={[]} />);
    expect(
      await screen.findByText('Chain broken at entry 42: the ledger was modified'),
    ).toBeInTheDocument();
    const rows = screen.getAllByRole('row').slice(1);
    expect(within(rows[0]!).getByText('approval_decided')).toHaveClass('chip-pink');
    expect(within(rows[0]!).getByText('Plan decided · approved')).toBeInTheDocument();
    expect(within(rows[0]!).getByText('2025-06-01 12:00:00')).toBeInTheDocument();
    expect(within(rows[1]!).getByText('scale')).toHaveClass('chip-red');
    expect(within(rows[1]!).getByText('inc-1 · failed')).toBeInTheDocument();
    expect(sent[0]!.path).toBe('/api/audit?limit=500&project_id=acme');

    fireEvent.change(screen.getByRole('combobox', { name: 'Filter' }), {
      target: { value: 'rollback' },
    });
    await waitFor(() =>
      expect(
        sent.some((r) => r.path === '/api/audit?limit=500&kind=rollback&project_id=acme'),
      ).toBe(true),
    );
    fireEvent.click(screen.getByRole('button', { name: 'CSV' }));
    await waitFor(() => expect(save).toHaveBeenCalled());
    const csv = sent.find((r) => r.path.startsWith('/api/audit.csv'))!;
    expect(csv.path).toBe('/api/audit.csv?kind=rollback&project_id=acme');
    expect(csv.headers).toEqual({ Authorization: 'Bearer api-token' });
    expect((save.mock.contexts[0] as HTMLAnchorElement).download).toBe('tovra-audit.csv');
  });

  it('reads an intact chain', async () => {
    fakeCore(() => ({ body: { entries: [], chain: { intact: true, broken_at_seq: null } } }));
    renderWithApp(<Screen parts={[]} />);
    expect(
      await screen.findByText('Hash chain intact — no entry has been altered or removed'),
    ).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Nothing recorded yet' })).toBeInTheDocument();
  });

  it.each([
    [{ status: 500, body: { message: 'boom' } }, 'Export failed (HTTP 500)'],
    [new TypeError('Failed to fetch'), 'Failed to fetch'],
  ])('toasts an export failure and changes nothing else (%#)', async (csvAnswer, text) => {
    fakeCore((req) => (req.path.startsWith('/api/audit.csv') ? csvAnswer : { body: answer }));
    const click = vi.fn();
    HTMLAnchorElement.prototype.click = click;
    const { app } = renderWithApp(<Screen parts={[]} />);
    await screen.findByText('Plan decided · approved');
    fireEvent.click(screen.getByRole('button', { name: 'CSV' }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith(text, 'error'));
    expect(click).not.toHaveBeenCalled();
    expect(screen.getByText('Plan decided · approved')).toBeInTheDocument();
  });

  it('keeps the chain verdict while another kind loads', async () => {
    const held = deferred();
    const { fetchMock } = fakeCore((req) =>
      req.path.startsWith('/api/audit?') ? { body: answer } : undefined,
    );
    const answerOf = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (input, init) => {
      if (String(input).includes('kind=rollback')) await held.promise;
      return answerOf(input, init);
    });
    renderWithApp(<Screen parts={[]} />);
    const verdict = 'Chain broken at entry 42: the ledger was modified';
    expect(await screen.findByText(verdict)).toBeInTheDocument();
    fireEvent.change(screen.getByRole('combobox', { name: 'Filter' }), {
      target: { value: 'rollback' },
    });
    expect(await screen.findByRole('status', { name: 'Loading' })).toBeInTheDocument();
    expect(screen.getByText(verdict)).toBeInTheDocument();
    held.resolve();
    expect(await screen.findByText('Plan decided · approved')).toBeInTheDocument();
  });
});
