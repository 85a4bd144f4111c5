import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IncidentDetail } from './IncidentDetail';
import { fakeCore, renderWithApp, type SentRequest } from './testkit';
import type { IncidentWire } from '../../domain/incidents/types';
import { deferred } from '../../testing/deferred';

const now = Date.now() / 1000;

function incident(extra: Partial<IncidentWire>): IncidentWire {
  return {
    id: 'inc-7',
    title: 'Checkout latency',
    status: 'open',
    opened_at: now - 120,
    entities: ['checkout'],
    connectors: ['k8s'],
    events: [
      {
        event_id: 'e1',
        timestamp: '2025-01-01T10:00:00Z',
        connector: 'k8s',
        summary: 'p95 up',
        severity: 'critical',
      },
    ],
    timeline: [],
    ...extra,
  };
}

const model = {
  summary: 'Pool exhausted',
  root_cause: 'max_conn too low',
  causal_path: ['db', 'api'],
  confidence: 0.876,
  cited_evidence_ids: ['E1', 'E1'],
};
const proposal = {
  action_id: 'edit-configmap',
  target: 'cm/api',
  risk: 'high',
  blast_radius: [],
  params: { config_data: { MAX_CONN: '50' } },
};
const review = {
  plan_hash: 'a1b2c3d4e5f60718293a4b5c6d7e8f90aabbccdd',
  environment: 'staging',
  expires_at: now + 600,
  steps: ['Patch cm/api', 'Restart api'],
};

function serve(
  record: IncidentWire,
  extra?: (req: SentRequest) => { status?: number; body?: unknown } | undefined,
) {
  return fakeCore((req) => {
    const more = extra?.(req);
    if (more) return more;
    if (req.method === 'GET' && req.path.startsWith('/api/incidents/inc-7?'))
      return { body: { incident: record } };
    return undefined;
  });
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('incident detail panels', () => {
  it.each<[string, Partial<IncidentWire>, string[], string[]]>([
    [
      'open, never diagnosed',
      {},
      ['Not diagnosed yet', 'Signals'],
      ['Diagnosis', 'Tovra abstained'],
    ],
    [
      'diagnosing',
      { status: 'diagnosing' },
      ['Tovra is cross-referencing the evidence…'],
      ['Not diagnosed yet'],
    ],
    [
      'diagnosed without a fix',
      { status: 'diagnosed', diagnosis: { diagnosis: model } },
      ['Diagnosis', 'No fix to approve'],
      ['Proposed fix'],
    ],
    [
      'abstained',
      { status: 'abstained', diagnosis: { abstain_reason: '', problems: ['no logs'] } },
      ['Tovra abstained'],
      ['Diagnosis'],
    ],
    [
      'abstained with a model result',
      { status: 'abstained', diagnosis: { diagnosis: model } },
      ['Diagnosis', 'Tovra abstained'],
      [],
    ],
    [
      'awaiting approval',
      { status: 'awaiting_approval', diagnosis: { diagnosis: model }, proposal },
      ['Diagnosis', 'Proposed fix'],
      ['No fix to approve'],
    ],
    [
      'executing hides the plan',
      { status: 'executing', diagnosis: { diagnosis: model }, proposal, review },
      ['Diagnosis'],
      ['Proposed fix'],
    ],
  ])('%s', async (_name, extra, shown, hidden) => {
    serve(incident(extra));
    renderWithApp(<IncidentDetail id="inc-7" />);
    await screen.findByRole('heading', { level: 1, name: 'Checkout latency' });
    for (const h of shown)
      expect(screen.getByRole('heading', { name: new RegExp(`^${h}`) })).toBeInTheDocument();
    for (const h of hidden)
      expect(screen.queryByRole('heading', { name: new RegExp(`^${h}`) })).toBeNull();
  });

  it('shows the diagnosis texts and each cited ref once', async () => {
    serve(
      incident({
        status: 'diagnosed',
        diagnosis: { diagnosis: model },
        evidence: [{ ref: 'E1', source: 'k8s', summary: 's', payload: '' }],
      }),
    );
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByText('confidence 88%')).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: 'E1' })).toHaveLength(1);
    expect(screen.getByText('Pool exhausted')).toBeInTheDocument();
    expect([...document.querySelectorAll('.inc-path-step')].map((n) => n.textContent)).toEqual([
      'db',
      'api',
    ]);
  });

  it('falls back to the default abstain reason and keeps the actions away from closed incidents', async () => {
    serve(incident({ status: 'abstained', diagnosis: { abstain_reason: '' } }));
    const { unmount } = renderWithApp(<IncidentDetail id="inc-7" />);
    expect(
      await screen.findByText('The evidence did not establish a root cause.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Dismiss/ })).toBeInTheDocument();
    unmount();
    serve(incident({ status: 'recovered' }));
    renderWithApp(<IncidentDetail id="inc-7" />);
    await screen.findByRole('heading', { level: 1, name: 'Checkout latency' });
    expect(screen.queryByRole('button', { name: /Dismiss/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Diagnose again/ })).toBeNull();
  });

  it('shows "Incident unavailable" with the core message when nothing ever loaded', async () => {
    fakeCore(() => ({ status: 404, body: { message: 'No incident inc-7' } }));
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(
      await screen.findByRole('heading', { name: 'Incident unavailable' }),
    ).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'No incident inc-7' })).toBeInTheDocument();
  });

  it('diagnoses, disables the shared actions meanwhile, and reloads', async () => {
    const { sent } = serve(incident({}), (req) =>
      req.method === 'POST' ? { status: 202, body: {} } : undefined,
    );
    renderWithApp(<IncidentDetail id="inc-7" />);
    const button = await screen.findByRole('button', { name: 'Diagnose now' });
    const gate = deferred();
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', async (...args: Parameters<typeof fetch>) => {
      if ((args[1]?.method ?? 'GET') === 'POST') await gate.promise;
      return realFetch(...args);
    });
    fireEvent.click(button);
    expect(await screen.findByRole('button', { name: 'Diagnosing…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: /Dismiss/ })).toBeDisabled();
    const getsBefore = sent.filter((r) => r.method === 'GET').length;
    await act(async () => gate.resolve());
    await waitFor(() => expect(screen.getByRole('button', { name: 'Diagnose now' })).toBeEnabled());
    expect(sent.find((r) => r.method === 'POST')?.path).toBe(
      '/api/incidents/inc-7/diagnose?project_id=acme',
    );
    await waitFor(() =>
      expect(sent.filter((r) => r.method === 'GET').length).toBeGreaterThan(getsBefore),
    );
  });

  it('dismisses with the fixed reason and toasts a failure', async () => {
    const { sent } = serve(incident({}), (req) =>
      req.method === 'POST' ? { status: 409, body: { message: 'Already closed' } } : undefined,
    );
    const { app } = renderWithApp(<IncidentDetail id="inc-7" />);
    fireEvent.click(await screen.findByRole('button', { name: 'Dismiss' }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Already closed', 'error'));
    expect(sent.find((r) => r.method === 'POST')).toMatchObject({
      path: '/api/incidents/inc-7/dismiss?project_id=acme',
      body: { reason: 'dismissed from desktop' },
    });
    expect(screen.getByRole('button', { name: 'Dismiss' })).toBeEnabled();
  });
});

describe('plan panel', () => {
  it('freezes the plan by a review request with the chosen environment', async () => {
    const { sent } = serve(
      incident({ status: 'awaiting_approval', diagnosis: { diagnosis: model }, proposal }),
      (req) => (req.method === 'POST' ? { body: { review } } : undefined),
    );
    const { app } = renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByText('only the target')).toBeInTheDocument();
    expect(screen.getByText('+ MAX_CONN=50')).toBeInTheDocument();
    expect(document.querySelector('.inc-plan .chip')).toHaveTextContent('high risk');
    fireEvent.change(screen.getByRole('combobox', { name: /Environment/ }), {
      target: { value: 'staging' },
    });
    fireEvent.click(screen.getByRole('button', { name: /Review exact plan/ }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Plan frozen for review', 'ok'));
    const post = sent.find((r) => r.method === 'POST')!;
    expect(post.path).toBe('/api/incidents/inc-7/plan?project_id=acme');
    expect(post.body).toEqual({ environment: 'staging' });
    expect(post.headers).toMatchObject({
      Authorization: 'Bearer api-token',
      'X-Tovra-Review-Request': '1',
      'X-Tovra-Review-Token': 'review-token',
    });
  });

  it.each([
    ['Approve and run', true, 'Approved — Tovra is executing and will verify'],
    ['Deny', false, 'Plan denied'],
  ])('"%s" sends the shown plan_hash unchanged', async (label, approved, okText) => {
    const { sent } = serve(
      incident({ status: 'awaiting_approval', diagnosis: { diagnosis: model }, proposal, review }),
      (req) => (req.method === 'POST' ? { body: { ok: true } } : undefined),
    );
    const { app } = renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByText('Patch cm/api')).toBeInTheDocument();
    expect(
      screen.getByText(
        /^Plan a1b2c3d4e5f60718… · staging · expires .* Tovra restores the previous state$/,
      ),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: label }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith(okText, 'ok'));
    const post = sent.find((r) => r.method === 'POST')!;
    expect(post.path).toBe('/api/incidents/inc-7/plan/decision?project_id=acme');
    expect(post.body).toEqual({ plan_hash: review.plan_hash, approved });
    expect(post.headers['X-Tovra-Review-Request']).toBe('1');
    expect(post.headers['X-Tovra-Review-Token']).toBe('review-token');
  });

  it('refuses to send a decision on a core without review token', async () => {
    const { sent } = serve(incident({ status: 'awaiting_approval', proposal, review }));
    const app = (await import('./testkit')).fakeApp();
    const scope = { ...app.scope!, core: { ...app.scope!.core, reviewToken: '' } };
    renderWithApp(<IncidentDetail id="inc-7" />, { ...app, scope });
    fireEvent.click(await screen.findByRole('button', { name: 'Approve and run' }));
    await waitFor(() =>
      expect(app.toast).toHaveBeenCalledWith(
        'This core has no review token; approvals are unavailable here.',
        'error',
      ),
    );
    expect(sent.some((r) => r.method === 'POST')).toBe(false);
  });

  it('turns an expired review back into the environment choice', async () => {
    const soon = { ...review, expires_at: Date.now() / 1000 + 0.3 };
    serve(incident({ status: 'awaiting_approval', proposal, review: soon }));
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByRole('button', { name: 'Approve and run' })).toBeInTheDocument();
    expect(
      await screen.findByText('The previous review expired.', {}, { timeout: 2000 }),
    ).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Approve and run' })).toBeNull();
    expect(screen.getByRole('button', { name: /Review exact plan/ })).toBeInTheDocument();
  });
});

describe('signals and evidence', () => {
  it('lists distinct signals newest first and opens CI runs outside', async () => {
    serve(
      incident({
        events: [
          {
            event_id: 'a',
            timestamp: '2025-01-01T10:00:00Z',
            connector: 'github',
            summary: 'build failed',
            severity: 'critical',
            raw: { run: { html_url: 'https://ci.example/run/1' } },
          },
          {
            event_id: 'b',
            timestamp: '2025-01-01T10:05:00Z',
            connector: 'k8s',
            summary: 'crash loop',
            severity: 'warning',
          },
          {
            event_id: 'b',
            timestamp: '2025-01-01T10:06:00Z',
            connector: 'k8s',
            summary: 'crash loop',
            severity: 'warning',
          },
        ],
      }),
    );
    const open = vi.fn();
    vi.stubGlobal('open', open);
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByText('2 distinct')).toBeInTheDocument();
    const texts = [...document.querySelectorAll('.inc-signal-text')].map((n) => n.textContent);
    expect(texts).toEqual(['k8s crash loop', 'github build failed']);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(open).toHaveBeenCalledWith('https://ci.example/run/1', '_blank', 'noopener');
  });

  it('expands one evidence row at a time and scrolls to a cited one', async () => {
    serve(
      incident({
        status: 'diagnosed',
        diagnosis: { diagnosis: { ...model, cited_evidence_ids: ['E2'] } },
        evidence: [
          {
            ref: 'E1',
            ts: '2025-01-01T10:11:12Z',
            source: 'k8s',
            summary: 'pods',
            entity: 'api',
            payload: '',
          },
          {
            ref: 'E2',
            ts: '2025-01-01T10:11:13Z',
            source: 'logs',
            summary: 'errors',
            entity: 'db',
            payload: 'too many connections',
          },
        ],
      }),
    );
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByText('2 items · every claim must cite these')).toBeInTheDocument();
    const row1 = document.querySelector('#incident-evidence-E1 button')!;
    const row2 = document.querySelector('#incident-evidence-E2 button')!;
    expect(row2.querySelector('.inc-ev-ref-cited')?.textContent).toBe('E2');
    expect(row1.querySelector('.inc-ev-ref-cited')).toBeNull();
    expect(row1.textContent).toContain('10:11:12');
    fireEvent.click(row1);
    expect(screen.getByText(/\(no payload\)/)).toBeInTheDocument();
    fireEvent.click(row2);
    expect(screen.queryByText(/\(no payload\)/)).toBeNull();
    expect(screen.getByText(/too many connections/).textContent).toBe('db\ntoo many connections');
    fireEvent.click(row2);
    expect(screen.queryByText(/too many connections/)).toBeNull();
    expect(row1).toHaveAttribute('aria-expanded', 'false');

    const hashBefore = window.location.hash;
    fireEvent.click(screen.getByRole('button', { name: 'E2' }));
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    expect(scroll.mock.contexts[0]).toBe(document.getElementById('incident-evidence-E2'));
    expect(window.location.hash).toBe(hashBefore);
  });
});

beforeEach(() => {
  window.location.hash = '#/incidents/inc-7';
});

/**
 * Waits on real time for a condition that changes nothing on screen. (Testing Library's waitFor
 * polls with setInterval, which these tests fake to drive the screen's poll by hand.)
 */
async function until(check: () => boolean) {
  for (let i = 0; i < 300; i++) {
    if (check()) return;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 10));
    });
  }
  throw new Error('condition not met');
}

describe('hardening', () => {
  const awaiting = () =>
    incident({ status: 'awaiting_approval', diagnosis: { diagnosis: model }, proposal, review });

  /** A core whose GET answers are handed out one by one by the test. */
  function steppedCore(first: IncidentWire) {
    const gets: Array<(record: IncidentWire | Error) => void> = [];
    let held = false;
    const { sent } = fakeCore(() => undefined);
    const base = vi.mocked(globalThis.fetch).getMockImplementation()!;
    vi.mocked(globalThis.fetch).mockImplementation(async (input, init) => {
      const method = init?.method ?? 'GET';
      if (method !== 'GET') {
        await base(input, init);
        return new Response('{}', { status: 200 });
      }
      await base(input, init);
      if (!held) {
        held = true;
        return new Response(JSON.stringify({ incident: first }), { status: 200 });
      }
      const answer = await new Promise<IncidentWire | Error>((r) => gets.push(r));
      if (answer instanceof Error)
        return new Response('{"message":"core restarting"}', { status: 503 });
      return new Response(JSON.stringify({ incident: answer }), { status: 200 });
    });
    return { sent, gets };
  }

  it('a decision clicked twice while a poll is in flight sends one request', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { sent, gets } = steppedCore(awaiting());
    renderWithApp(<IncidentDetail id="inc-7" />);
    const approve = await screen.findByRole('button', { name: 'Approve and run' });
    // The 4-second poll goes out and hangs: a request is in flight when the user decides.
    act(() => void vi.advanceTimersByTime(4000));
    await until(() => gets.length === 1);
    fireEvent.click(approve);
    fireEvent.click(approve);
    const decisions = () =>
      sent.filter((r) => r.path.startsWith('/api/incidents/inc-7/plan/decision'));
    await until(() => decisions().length === 1);
    // The decision succeeded; the poll that started before it still shows the old review.
    await act(async () => gets[0]!(awaiting()));
    await until(() => gets.length === 2);
    expect(screen.getByRole('button', { name: 'Approve and run' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Deny' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Deny' }));
    // Even an answer that still shows the decided plan keeps it decided.
    await act(async () => gets[1]!(awaiting()));
    expect(
      await screen.findByText('Decision sent. Waiting for Tovra to act on it.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Approve and run' })).toBeDisabled();
    act(() => void vi.advanceTimersByTime(4000));
    await until(() => gets.length === 3);
    await act(async () =>
      gets[2]!(
        incident({ status: 'executing', diagnosis: { diagnosis: model }, proposal, review }),
      ),
    );
    await waitFor(() =>
      expect(screen.queryByRole('button', { name: 'Approve and run' })).toBeNull(),
    );
    expect(decisions()).toHaveLength(1);
  }, 15_000);

  it('pauses decisions with the reason while the last poll failed, and resumes after', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { sent, gets } = steppedCore(awaiting());
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByRole('button', { name: 'Approve and run' })).toBeEnabled();
    act(() => void vi.advanceTimersByTime(4000));
    await until(() => gets.length === 1);
    await act(async () => gets[0]!(new Error('down')));
    expect(
      await screen.findByText(
        /^Decisions are paused: the last update of this incident failed \(core restarting\)/,
      ),
    ).toBeInTheDocument();
    expect(
      screen.getByText(/Could not refresh this incident: core restarting/),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Approve and run' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Approve and run' }));
    act(() => void vi.advanceTimersByTime(4000));
    await until(() => gets.length === 2);
    await act(async () => gets[1]!(awaiting()));
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Approve and run' })).toBeEnabled(),
    );
    expect(screen.queryByText(/Decisions are paused/)).toBeNull();
    expect(sent.some((r) => r.method === 'POST')).toBe(false);
  });

  it('keeps Diagnose busy until the reloaded incident is in, even behind a running poll', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { gets } = steppedCore(incident({}));
    renderWithApp(<IncidentDetail id="inc-7" />);
    const button = await screen.findByRole('button', { name: 'Diagnose now' });
    act(() => void vi.advanceTimersByTime(4000));
    await until(() => gets.length === 1);
    fireEvent.click(button);
    await act(async () => gets[0]!(incident({})));
    // The answer that started before the click is not the reload: still busy.
    await until(() => gets.length === 2);
    expect(screen.getByRole('button', { name: 'Diagnosing…' })).toBeDisabled();
    await act(async () => gets[1]!(incident({ status: 'diagnosing' })));
    expect(
      await screen.findByRole('heading', { name: 'Tovra is cross-referencing the evidence…' }),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Diagnose again/ })).toBeEnabled();
  });

  it('invents no risk, counts "1 signal", and keeps the open evidence row by ref across a reorder', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const e1 = { ref: 'E1', entity: 'api', payload: 'payload one' };
    const e2 = { ref: 'E2', entity: 'db', payload: 'payload two' };
    const { risk: _none, ...noRisk } = proposal;
    const { gets } = steppedCore(
      incident({ status: 'awaiting_approval', proposal: noRisk, evidence: [e1, e2] }),
    );
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(await screen.findByRole('heading', { name: /^Proposed fix/ })).toHaveTextContent(
      /^Proposed fix$/,
    );
    expect(screen.queryByText(/medium risk/)).toBeNull();
    expect(screen.getByText('1 signal from k8s')).toBeInTheDocument();
    fireEvent.click(document.querySelector('#incident-evidence-E2 button')!);
    expect(screen.getByText(/payload two/)).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(4000));
    await until(() => gets.length === 1);
    await act(async () =>
      gets[0]!(incident({ status: 'awaiting_approval', proposal: noRisk, evidence: [e2, e1] })),
    );
    await waitFor(() => expect(document.querySelector('.inc-ev')?.id).toBe('incident-evidence-E2'));
    expect(screen.getByText(/payload two/)).toBeInTheDocument();
    expect(screen.queryByText(/payload one/)).toBeNull();
  });

  it.each<[string, unknown, string]>([
    [
      'a review without steps',
      { ...awaiting(), review: { ...review, steps: undefined } },
      'incident.review.steps is missing',
    ],
    [
      'a title that is not text',
      { ...awaiting(), title: 42 },
      'incident.title should be text, not a number',
    ],
    [
      'a timeline entry without time',
      { ...awaiting(), timeline: [{ kind: 'open' }] },
      'incident.timeline[0].ts is missing',
    ],
    [
      'config values that are objects',
      { ...awaiting(), proposal: { ...proposal, params: { config_data: { A: {} } } } },
      'incident.proposal.params.config_data.A should be text, a number or true/false',
    ],
  ])('%s shows the load error naming the field', async (_name, record, field) => {
    fakeCore((req) => (req.method === 'GET' ? { body: { incident: record } } : undefined));
    renderWithApp(<IncidentDetail id="inc-7" />);
    expect(
      await screen.findByRole('heading', { name: 'Incident unavailable' }),
    ).toBeInTheDocument();
    expect(
      screen.getByRole('heading', { name: `Unexpected answer from the core: ${field}` }),
    ).toBeInTheDocument();
  });
});
