import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useCallback, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../core/errors';
import type { Toast, ToastTone } from '../../frame/AppContext';
import { RouteScreen } from '../../frame/MainFrame';
import { useRoute } from '../../frame/routes';
import { TestApp, testScope } from '../../frame/testing';
import type { AskRequests } from './api';
import type { Conversation } from './schema';

// Ask's core traffic is replaced by counted stand-ins; the frame's route handling is the real one.
const core = vi.hoisted(() => ({
  requests: undefined as unknown as AskRequests,
  incidents: [] as Array<{ id: string; title: string; status: string }>,
}));

vi.mock('./api', () => {
  const list = { data: { sessions: [] }, error: undefined, loading: false, reload: async () => {} };
  return {
    useAskRequests: () => core.requests,
    useConversationList: () => list,
    useStarterSources: () => ({ incidents: core.incidents, services: [], settled: true }),
  };
});

// Only Ask's folder has a screen, so the test does not load every other screen.
vi.mock('../../frame/screens', async () => {
  const ask = await import('./index');
  return {
    screenFor: (folder: string) => (folder === 'ask' ? ask.default : undefined),
    isLazyScreen: () => false,
  };
});

const answered = (id: string): Conversation => ({
  session_id: id,
  title: 'Why?',
  last_activity: '2026-01-01 10:00:00 UTC',
  messages: [
    { id: 'u1', role: 'user', text: 'Why?' },
    { id: 'a1', role: 'assistant', text: 'Because the disk is full.' },
  ],
});

let requests: {
  [K in 'create' | 'stream' | 'fetch' | 'rename' | 'remove']: ReturnType<typeof vi.fn>;
};

beforeEach(() => {
  requests = {
    create: vi.fn(async () => ({ ...answered('c1'), messages: [] })),
    stream: vi.fn(async (id: string, _body: unknown, onEvent: (e: unknown) => void) => {
      onEvent({ type: 'done', session: answered(id) });
    }),
    fetch: vi.fn(async () => {
      throw new CoreError('Conversation not found.', 404, 'NOT_FOUND');
    }),
    rename: vi.fn(async () => undefined),
    remove: vi.fn(async () => undefined),
  };
  core.requests = { hasScope: true, ...requests } as unknown as AskRequests;
  core.incidents = [{ id: 'INC-7', title: 'Disk full on db-1', status: 'open' }];
});

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/#/');
});

/** The main frame's part that matters here: toasts in the application state, the route, the screen. */
function Frame() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [next, setNext] = useState(1);
  const [scope, setScope] = useState(testScope);
  const toast = useCallback((text: string, tone: ToastTone = 'info') => {
    setNext((n) => n + 1);
    setToasts((list) => [...list, { id: Date.now() + Math.random(), text, tone }]);
  }, []);
  const parts = useRoute();
  return (
    <TestApp app={{ toasts, toast, scope }}>
      <div>
        <button onClick={() => setScope({ ...testScope, projectParam: 'other' })}>
          Switch project
        </button>
        <button onClick={() => toast(`Unrelated ${next}`)}>Add a toast</button>
        <button onClick={() => setToasts((list) => list.slice(0, -1))}>Remove a toast</button>
        <ul aria-label="Toasts">
          {toasts.map((t) => (
            <li key={t.id}>{t.text}</li>
          ))}
        </ul>
      </div>
      <RouteScreen parts={parts} />
    </TestApp>
  );
}

function start(hash: string) {
  window.history.replaceState(null, '', `/${hash}`);
  return render(<Frame />);
}

/** Toasts come and go a few times, as they do while a user works. */
function toastsComeAndGo() {
  for (let i = 0; i < 3; i++) {
    fireEvent.click(screen.getByRole('button', { name: 'Add a toast' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove a toast' }));
  }
}

const toastTexts = () =>
  Array.from(screen.getByRole('list', { name: 'Toasts' }).children).map((li) => li.textContent);

const message = () => screen.getByRole('textbox', { name: 'Message' });

describe('Ask while toasts come and go', () => {
  it('a conversation that cannot be opened is asked for once and said once', async () => {
    start('#/chat/session/gone');
    await waitFor(() => expect(toastTexts()).toEqual(['Conversation not found.']));
    fireEvent.click(screen.getByRole('button', { name: 'Add a toast' }));
    await act(async () => undefined);
    toastsComeAndGo();
    await act(async () => undefined);
    expect(requests.fetch).toHaveBeenCalledTimes(1);
    expect(toastTexts().filter((t) => t === 'Conversation not found.')).toHaveLength(1);
  });

  it('a chosen incident focus stays through toasts and a failed send', async () => {
    requests.create.mockRejectedValueOnce(new CoreError('The core is busy.', 503));
    start('#/chat');
    fireEvent.change(screen.getByRole('combobox', { name: 'Focus on an incident' }), {
      target: { value: 'INC-7' },
    });
    expect(screen.getByText('Incident: INC-7')).toBeInTheDocument();
    fireEvent.change(message(), { target: { value: 'Why is it open?' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(toastTexts()).toContain('The core is busy.'));
    toastsComeAndGo();
    await act(async () => undefined);
    expect(screen.getByText('Incident: INC-7')).toBeInTheDocument();
    // The question is back for another try.
    expect(message()).toHaveValue('Why is it open?');
  });

  it('a cleared route focus does not come back', async () => {
    start('#/chat/incident/INC-7');
    fireEvent.click(screen.getByRole('button', { name: 'Clear Incident focus' }));
    toastsComeAndGo();
    await act(async () => undefined);
    expect(screen.queryByText('Incident: INC-7')).toBeNull();
  });

  it('a toast while the conversation is being created keeps the answer in view', async () => {
    let created!: (c: Conversation) => void;
    requests.create.mockImplementationOnce(
      () => new Promise<Conversation>((resolve) => (created = resolve)),
    );
    start('#/chat/incident/INC-7');
    fireEvent.change(message(), { target: { value: 'Why?' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(requests.create).toHaveBeenCalledTimes(1);
    toastsComeAndGo();
    await act(async () => created({ ...answered('c9'), messages: [] }));
    expect(await screen.findByText('Because the disk is full.')).toBeInTheDocument();
    expect(window.location.hash).toBe('#/chat/session/c9');
    toastsComeAndGo();
    await act(async () => undefined);
    expect(screen.getByText('Because the disk is full.')).toBeInTheDocument();
    expect(screen.getByText('Incident: INC-7')).toBeInTheDocument();
    expect(requests.create).toHaveBeenCalledTimes(1);
    expect(requests.stream).toHaveBeenCalledTimes(1);
    // The answer came with "done": nothing needed fetching.
    expect(requests.fetch).not.toHaveBeenCalled();
    expect(toastTexts()).toEqual([]);
  });

  it('another project closes the conversation without asking the new core for it', async () => {
    requests.fetch.mockResolvedValue(answered('c1'));
    start('#/chat/session/c1');
    expect(await screen.findByText('Because the disk is full.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Switch project' }));
    await waitFor(() => expect(window.location.hash).toBe('#/chat'));
    toastsComeAndGo();
    await act(async () => undefined);
    expect(screen.queryByText('Because the disk is full.')).toBeNull();
    expect(screen.getByText('What do you want to know?')).toBeInTheDocument();
    expect(requests.fetch).toHaveBeenCalledTimes(1);
  });
});
