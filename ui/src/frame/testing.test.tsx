import { render, screen } from '@testing-library/react';
import * as v from 'valibot';
import { describe, expect, it, vi } from 'vitest';
import { usePoll } from '../core/poll';
import { coreRequest } from '../core/request';
import { useApp } from './AppContext';
import { LoadingGate } from './LoadingGate';
import { TestApp } from './testing';

vi.mock('../core/request', () => ({ coreRequest: vi.fn(async () => ({ rows: 2 })) }));

function Probe() {
  const { project } = useApp();
  const source = usePoll('/api/audit?limit=5', v.object({ rows: v.number() }), 0);
  return (
    <LoadingGate source={source}>{(d) => <p>{`${project?.name}: ${d.rows} rows`}</p>}</LoadingGate>
  );
}

describe('TestApp', () => {
  it('gives a screen its project and a scope its polls run on', async () => {
    render(
      <TestApp>
        <Probe />
      </TestApp>,
    );
    expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();
    expect(await screen.findByText('Acme: 2 rows')).toBeInTheDocument();
    expect(vi.mocked(coreRequest)).toHaveBeenCalledWith(
      '/api/audit?limit=5&project_id=acme',
      expect.anything(),
      {
        core: { url: '', token: 'test-token', reviewToken: 'test-review' },
      },
    );
  });

  it('the loading gate shows the failure with "Try again" when nothing loaded', async () => {
    vi.mocked(coreRequest).mockRejectedValueOnce(new Error('HTTP 502'));
    render(
      <TestApp>
        <Probe />
      </TestApp>,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not load this: HTTP 502');
    screen.getByRole('button', { name: 'Try again' }).click();
    expect(await screen.findByText('Acme: 2 rows')).toBeInTheDocument();
  });
});
