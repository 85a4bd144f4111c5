import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MultiValueInput } from './MultiValueInput';
import { ProjectSection } from './ProjectSection';
import { ScopeSection } from './ScopeSection';
import type { Answer } from '../../testing/fakeFetch';
import { fakeCore, LOCAL_SCOPE, project, renderInApp, type Call } from './testkit';

// These flows type and click a lot; a loaded machine needs more than the default 5 s.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  window.history.replaceState(null, '', '/#/settings');
});

function Harness({ start = [] as string[] }) {
  const [values, setValues] = useState(start);
  return (
    <>
      <MultiValueInput
        label="Tags"
        values={values}
        onChange={setValues}
        hint="a, b"
        help="Small print."
      />
      <output data-testid="values">{JSON.stringify(values)}</output>
    </>
  );
}

describe('multi-value input', () => {
  const values = () => JSON.parse(screen.getByTestId('values').textContent!) as string[];

  it('commits on Enter, on "," and on leaving the box, and always empties the box', async () => {
    const user = userEvent.setup({ delay: null });
    renderInApp(<Harness />);
    const box = screen.getByLabelText('Tags');
    expect(box).toHaveAttribute('placeholder', 'a, b');
    await user.type(box, 'a, b  c{Enter}');
    expect(values()).toEqual(['a', 'b', 'c']);
    expect(box).toHaveValue('');
    expect(box).not.toHaveAttribute('placeholder');
    await user.type(box, 'a,');
    expect(box).toHaveValue('');
    expect(values()).toEqual(['a', 'b', 'c']);
    await user.type(box, ' ,, ');
    await user.tab();
    expect(box).toHaveValue('');
    expect(values()).toEqual(['a', 'b', 'c']);
    await user.type(box, 'd');
    await user.tab();
    expect(values()).toEqual(['a', 'b', 'c', 'd']);
  });

  it('removes a chip by its labelled button', async () => {
    const user = userEvent.setup({ delay: null });
    renderInApp(<Harness start={['x', 'y']} />);
    await user.click(screen.getByRole('button', { name: 'Remove x' }));
    expect(values()).toEqual(['y']);
  });
});

describe('project section', () => {
  const acme = project({
    name: 'Acme',
    domains: ['shop.acme.test'],
    repos: ['acme/shop'],
    namespaces: ['shop'],
  });

  it('saves the changed form, activates, refreshes and says so', async () => {
    const user = userEvent.setup({ delay: null });
    const core = fakeCore(() => ({ body: {} }));
    const { app } = renderInApp(<ProjectSection />, { project: acme });
    const save = screen.getByRole('button', { name: 'Save changes' });
    expect(save).toBeDisabled();
    expect(screen.getByText('id: acme')).toBeInTheDocument();

    await user.type(screen.getByLabelText('Kubernetes namespaces'), 'payments{Enter}');
    await user.clear(screen.getByLabelText('Name'));
    await user.type(screen.getByLabelText('Name'), ' Acme shop ');
    await user.click(save);

    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Project saved', 'ok'));
    expect(core.calls.map((c) => `${c.method} ${c.core} ${c.path}`)).toEqual([
      'PUT local /api/projects/acme',
      'POST local /api/projects/acme/activate',
    ]);
    expect(core.calls[0]!.body).toEqual({
      project: {
        name: ' Acme shop ',
        domains: ['shop.acme.test'],
        repos: ['acme/shop'],
        namespaces: ['shop', 'payments'],
      },
    });
    expect(app.refreshProjects).toHaveBeenCalled();
  });

  it('saves a project watched from a node on both cores and ignores a failed activation', async () => {
    const user = userEvent.setup({ delay: null });
    const core = fakeCore((c) =>
      c.path.endsWith('/activate') ? { status: 502, body: { message: 'node busy' } } : { body: {} },
    );
    const remote = project({ ...acme, watcher: { kind: 'ssh', node_id: 'n1' } });
    const { app } = renderInApp(<ProjectSection />, {
      project: remote,
      scope: { core: { url: 'http://node.test', token: 'nt' }, projectParam: 'default' },
    });
    await user.type(screen.getByLabelText('Live domains / URLs'), 'api.acme.test{Enter}');
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Project saved', 'ok'));
    expect(core.calls.map((c) => `${c.method} ${c.core} ${c.path}`)).toEqual([
      'PUT local /api/projects/acme',
      'PUT http://node.test /api/projects/default',
      'POST http://node.test /api/projects/default/activate',
    ]);
    expect(core.calls[1]!.body).toEqual(core.calls[0]!.body);
  });

  it('keeps the fields and says why when the save fails', async () => {
    const user = userEvent.setup({ delay: null });
    fakeCore(() => ({
      status: 422,
      body: { detail: [{ loc: ['body', 'project', 'repos', 0], msg: 'bad' }] },
    }));
    const { app } = renderInApp(<ProjectSection />, { project: acme });
    await user.type(screen.getByLabelText('Repositories'), 'nope{Enter}');
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('project.repos.0: bad', 'error'));
    expect(screen.getByRole('button', { name: 'Remove nope' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeEnabled();
    expect(app.refreshProjects).not.toHaveBeenCalled();
  });

  it('a blank name disables saving even with a changed list', async () => {
    const user = userEvent.setup({ delay: null });
    renderInApp(<ProjectSection />, { project: acme });
    await user.type(screen.getByLabelText('Repositories'), 'acme/x{Enter}');
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeEnabled();
    await user.clear(screen.getByLabelText('Name'));
    await user.type(screen.getByLabelText('Name'), '   ');
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeDisabled();
  });

  it('removes only after the exact id is typed, then selects the next project', async () => {
    const user = userEvent.setup({ delay: null });
    const core = fakeCore(() => ({ body: { ok: true } }));
    const other = project({ id: 'beta', name: 'Beta' });
    const { app } = renderInApp(<ProjectSection />, { project: acme, projects: [acme, other] });
    const danger = screen.getByRole('region', { name: 'Remove project' });
    const remove = within(danger).getByRole('button', { name: 'Remove Acme' });
    const confirm = within(danger).getByLabelText('Type acme to confirm');
    expect(confirm).toHaveAttribute('autocomplete', 'off');
    await user.type(confirm, 'ACME');
    expect(remove).toBeDisabled();
    await user.clear(confirm);
    await user.type(confirm, 'acme');
    await user.click(remove);
    await waitFor(() => expect(window.location.hash).toBe('#/overview'));
    expect(core.calls.map((c) => `${c.method} ${c.core} ${c.path}`)).toEqual([
      'DELETE local /api/projects/acme',
    ]);
    expect(app.selectProject).toHaveBeenCalledWith('beta');
    expect(app.refreshProjects).toHaveBeenCalled();
  });

  describe('a project watched from a node', () => {
    const NODE = { core: { url: 'http://node.test:8000', token: 'n' }, projectParam: 'default' };
    const onNode = project({ watcher: { kind: 'ssh', node_id: 'n1' } });
    const W = (id: string) => ({
      watch_id: id,
      connector: 'aws',
      target: id,
      interval: 60,
      status: 'healthy',
    });

    it.each<[string, (c: Call) => Answer | undefined, string[], string | undefined]>([
      [
        "stops the node's watches, then removes the project here",
        () => undefined,
        [
          'GET http://node.test:8000 /api/watch/active?project_id=default',
          'DELETE http://node.test:8000 /api/connectors/aws/watch?watch_id=a&project_id=default',
          'DELETE http://node.test:8000 /api/connectors/aws/watch?watch_id=b&project_id=default',
          'DELETE local /api/projects/acme',
        ],
        undefined,
      ],
      [
        'counts a watch already gone as stopped',
        (c) =>
          c.method === 'DELETE' && c.path.includes('watch_id=a')
            ? { status: 404, body: { message: 'No such watch.' } }
            : undefined,
        [
          'GET http://node.test:8000 /api/watch/active?project_id=default',
          'DELETE http://node.test:8000 /api/connectors/aws/watch?watch_id=a&project_id=default',
          'DELETE http://node.test:8000 /api/connectors/aws/watch?watch_id=b&project_id=default',
          'DELETE local /api/projects/acme',
        ],
        undefined,
      ],
      [
        'removes nothing when the node cannot be asked',
        (c) =>
          c.core !== 'local'
            ? { status: 502, body: { message: 'No answer from the node.' } }
            : undefined,
        ['GET http://node.test:8000 /api/watch/active?project_id=default'],
        "Could not stop the watches on this project's watcher node, so the project was not removed: No answer from the node.",
      ],
      [
        'removes nothing when a watch will not stop',
        (c) =>
          c.method === 'DELETE' && c.path.includes('watch_id=b')
            ? { status: 500, body: { message: 'Busy.' } }
            : undefined,
        [
          'GET http://node.test:8000 /api/watch/active?project_id=default',
          'DELETE http://node.test:8000 /api/connectors/aws/watch?watch_id=a&project_id=default',
          'DELETE http://node.test:8000 /api/connectors/aws/watch?watch_id=b&project_id=default',
        ],
        "Could not stop the watches on this project's watcher node, so the project was not removed: Busy.",
      ],
    ])('%s', async (_what, fault, sent, error) => {
      const user = userEvent.setup({ delay: null });
      const core = fakeCore((c) => {
        const f = fault(c);
        if (f) return f;
        if (c.method === 'GET') return { body: { watches: [W('a'), W('b')] } };
        return { body: { ok: true } };
      });
      const { app } = renderInApp(<ProjectSection />, { project: onNode, scope: NODE });
      await user.type(screen.getByLabelText('Type acme to confirm'), 'acme');
      await user.click(screen.getByRole('button', { name: 'Remove Acme' }));
      if (error) {
        await waitFor(() => expect(app.toast).toHaveBeenCalledWith(error, 'error'));
        expect(window.location.hash).toBe('#/settings');
      } else {
        await waitFor(() => expect(window.location.hash).toBe('#/overview'));
      }
      expect(core.calls.map((c) => `${c.method} ${c.core} ${c.path}`)).toEqual(sent);
    });
  });

  it('a refused removal keeps the typed id and stays', async () => {
    const user = userEvent.setup({ delay: null });
    fakeCore(() => ({ status: 409, body: { message: 'Stop the install first.' } }));
    const { app } = renderInApp(<ProjectSection />, { project: acme });
    await user.type(screen.getByLabelText('Type acme to confirm'), 'acme');
    await user.click(screen.getByRole('button', { name: 'Remove Acme' }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Stop the install first.', 'error'));
    expect(screen.getByLabelText('Type acme to confirm')).toHaveValue('acme');
    expect(screen.getByRole('button', { name: 'Remove Acme' })).toBeEnabled();
    expect(window.location.hash).toBe('#/settings');
    expect(app.selectProject).not.toHaveBeenCalled();
  });
});

const QUESTIONS = [
  {
    id: 'crit',
    kind: 'single',
    text: 'How critical?',
    why: 'Escalation.',
    options: [
      { label: 'Very', entities: ['web', 'api', 'db'] },
      { label: 'Not much', entities: [] },
    ],
  },
  { id: 'slo', kind: 'text', text: 'Healthy means?', why: 'Service levels.', options: [] },
];

describe('scope section', () => {
  it('shows the scope record with its optional rows only when set', async () => {
    fakeCore(() => ({
      body: {
        scope: { criticality: '', in_scope: ['web'], out_of_scope: [], slo_notes: 'p95 < 300 ms' },
      },
    }));
    renderInApp(<ScopeSection />);
    expect(await screen.findByText('not set')).toBeInTheDocument();
    expect(screen.getByText('web')).toBeInTheDocument();
    expect(screen.getByText('none')).toBeInTheDocument();
    expect(screen.getByText('p95 < 300 ms')).toBeInTheDocument();
    expect(screen.queryByText('Changes')).toBeNull();
    expect(screen.getByRole('button', { name: 'Redo the interview' })).toBeInTheDocument();
  });

  it('runs the interview on the scope core and saves, then reloads the record', async () => {
    const user = userEvent.setup({ delay: null });
    let saved = false;
    const core = fakeCore((c) => {
      if (c.path === '/api/projects/default/scope')
        return {
          body: {
            scope: saved ? { criticality: 'very', in_scope: [], out_of_scope: ['db'] } : null,
          },
        };
      if (c.path === '/api/codemap?project_id=default') return { body: { repos: [] } };
      if (c.path === '/api/projects/default/scope/questions')
        return { body: { status: 'ready', questions: QUESTIONS } };
      if (c.path === '/api/projects/default/scope/answers') {
        saved = true;
        return { body: {} };
      }
      return undefined;
    });
    const { app } = renderInApp(<ScopeSection />, {
      scope: { core: { url: 'http://node.test', token: 'nt' }, projectParam: 'default' },
    });
    await user.click(await screen.findByRole('button', { name: 'Start the interview' }));
    expect(await screen.findByText('Question 1 of 2')).toBeInTheDocument();
    expect(screen.getByText('web, api +1')).toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: /Very/ }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByLabelText('Your answer')).toBeInTheDocument();
    await user.type(screen.getByLabelText('Your answer'), 'fast');
    await user.click(screen.getByRole('button', { name: 'Save scope' }));

    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Scope saved', 'ok'));
    expect(await screen.findByText('very')).toBeInTheDocument();
    expect(screen.queryByText(/Question/)).toBeNull();
    const answers = core.calls.find((c) => c.path.endsWith('/scope/answers'))!;
    expect(answers.core).toBe('http://node.test');
    expect(answers.body).toEqual({
      answers: { crit: { options: ['Very'], text: '' }, slo: { options: [], text: 'fast' } },
    });
  });

  it('counts a failed load as no scope, shows why questions could not come, and Cancel closes', async () => {
    const user = userEvent.setup({ delay: null });
    fakeCore((c) => {
      if (c.path.endsWith('/scope')) return { status: 500, body: { message: 'broken' } };
      if (c.path.startsWith('/api/codemap')) return { body: { repos: [] } };
      if (c.path.endsWith('/questions'))
        return { body: { status: 'not_ready', reason: 'Add a domain first.' } };
      return undefined;
    });
    renderInApp(<ScopeSection />);
    expect(
      await screen.findByText(
        'No scope yet. Answering a few questions about your system helps Tovra stay in its lane.',
      ),
    ).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Start the interview' }));
    expect(await screen.findByText('Add a domain first.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Start the interview' })).toBeInTheDocument();
    expect(screen.queryByText('Add a domain first.')).toBeNull();
  });

  it('saves nothing when nothing was answered, and still reports the save', async () => {
    const user = userEvent.setup({ delay: null });
    const core = fakeCore((c) => {
      if (c.path.endsWith('/scope')) return { body: { scope: null } };
      if (c.path.startsWith('/api/codemap')) return { body: { repos: [] } };
      if (c.path.endsWith('/questions'))
        return { body: { status: 'ready', questions: [QUESTIONS[1]] } };
      return undefined;
    });
    const { app } = renderInApp(<ScopeSection />, { scope: LOCAL_SCOPE('acme') });
    await user.click(await screen.findByRole('button', { name: 'Start the interview' }));
    await user.click(await screen.findByRole('button', { name: 'Save scope' }));
    await waitFor(() => expect(app.toast).toHaveBeenCalledWith('Scope saved', 'ok'));
    expect(core.calls.some((c) => c.path.endsWith('/answers'))).toBe(false);
  });

  it('shows a rejected save under the question and keeps asking', async () => {
    const user = userEvent.setup({ delay: null });
    fakeCore((c) => {
      if (c.path.endsWith('/scope')) return { body: { scope: null } };
      if (c.path.startsWith('/api/codemap')) return { body: { repos: [] } };
      if (c.path.endsWith('/questions'))
        return { body: { status: 'ready', questions: [QUESTIONS[0]] } };
      if (c.path.endsWith('/answers'))
        return { status: 422, body: { message: 'Choose exactly one option' } };
      return undefined;
    });
    const { app } = renderInApp(<ScopeSection />);
    await user.click(await screen.findByRole('button', { name: 'Start the interview' }));
    await user.click(await screen.findByRole('radio', { name: /Not much/ }));
    await user.click(screen.getByRole('button', { name: 'Save scope' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Choose exactly one option');
    expect(screen.getByRole('radio', { name: /Not much/ })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('button', { name: 'Save scope' })).toBeEnabled();
    expect(app.toast).not.toHaveBeenCalled();
  });
});
