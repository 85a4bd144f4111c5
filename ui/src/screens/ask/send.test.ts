import { describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../core/errors';
import { sendQuestion, type AskBody, type AskCore, type AskView, type Question } from './send';
import type { Conversation, StreamEvent } from './schema';

const conv = (id: string, ...messageIds: string[]): Conversation => ({
  session_id: id,
  title: id,
  last_activity: '2025-01-15 08:00:00 UTC',
  messages: messageIds.map((m) => ({
    id: m,
    role: m.startsWith('u') ? 'user' : 'assistant',
    text: m,
  })),
});

type Emit = (e: StreamEvent) => void;

interface Script {
  shown?: Conversation;
  hasScope?: boolean;
  create?: () => Promise<Conversation>;
  stream?: (emit: Emit, signal: AbortSignal, stop: () => void) => Promise<void>;
  fetch?: (id: string) => Promise<Conversation>;
}

/** Runs one question against scripted core answers and records what the screen was told. */
async function run(script: Script, q: Question = { text: 'Why is INC-1 open?', focus: {} }) {
  const log: string[] = [];
  const bodies: AskBody[] = [];
  let shown = script.shown;
  let controller: AbortController | undefined;
  const view: AskView = {
    shown: () => shown,
    show: (c) => {
      shown = c;
      log.push(c ? `show ${c.session_id}: ${c.messages.map((m) => m.id).join(',')}` : 'show none');
    },
    setBusy: (c) => {
      controller = c;
      log.push(c ? 'busy' : 'idle');
    },
    clearTrail: () => log.push('trail cleared'),
    addTrail: (tool) => log.push(`trail + ${tool}`),
    toast: (m) => log.push(`toast ${m}`),
    reloadList: () => log.push('reload list'),
  };
  const core: AskCore = {
    hasScope: script.hasScope ?? true,
    create: async (title) => {
      log.push(`create "${title}"`);
      return (script.create ?? (async () => conv('new')))();
    },
    stream: async (id, body, onEvent, signal) => {
      log.push(`stream ${id}`);
      bodies.push(body);
      return (script.stream ?? (async () => undefined))(onEvent, signal, () => controller?.abort());
    },
    fetch: async (id) => {
      log.push(`fetch ${id}`);
      return (script.fetch ?? (async (i: string) => conv(i, 'u1', 'a1')))(id);
    },
  };
  const ok = await sendQuestion(core, view, q);
  return { ok, log, bodies, shown, aborted: controller?.signal.aborted };
}

const answered = conv('new', 'u1', 'a1');
const refused = new CoreError('Conversation new not found.', 404);

describe('asking a question', () => {
  it.each<[string, Script, boolean, string[]]>([
    [
      'answered: the trail follows the tools, done shows the answer, nothing is fetched',
      {
        stream: async (emit) => {
          emit({ type: 'tool', name: 'tovra_incident' });
          emit({ type: 'other' });
          emit({ type: 'tool', name: 'tovra_services' });
          emit({ type: 'done', session: answered });
        },
      },
      true,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'trail + tovra_incident',
        'trail + tovra_services',
        'show new: u1,a1',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'creation fails: the previous view returns, nothing else is sent',
      { create: async () => Promise.reject(new CoreError('The Tovra core is not reachable.', 0)) },
      false,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show none',
        'toast The Tovra core is not reachable.',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'stream refused: the previous view returns, then the created conversation is fetched',
      { stream: async () => Promise.reject(refused) },
      false,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'show none',
        'toast Conversation new not found.',
        'fetch new',
        'show new: u1,a1',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'error event: a toast, reading goes on, and what the core stored is fetched',
      {
        stream: async (emit) => {
          emit({ type: 'tool', name: 'tovra_incident' });
          emit({ type: 'error', message: 'The read tovra_incident timed out.' });
          emit({ type: 'tool', name: 'tovra_topology' });
        },
      },
      true,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'trail + tovra_incident',
        'toast The read tovra_incident timed out.',
        'trail + tovra_topology',
        'fetch new',
        'show new: u1,a1',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'user stop: no toast, counts as success, and what the core stored is shown',
      {
        stream: async (emit, signal, stop) => {
          emit({ type: 'tool', name: 'tovra_services' });
          stop();
          expect(signal.aborted).toBe(true);
          throw new DOMException('The operation was aborted.', 'AbortError');
        },
        fetch: async (id) => conv(id, 'u1'),
      },
      true,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'trail + tovra_services',
        'fetch new',
        'show new: u1',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'the stream ends without done: success, and the stored conversation is fetched',
      { fetch: async (id) => conv(id, 'u1', 'a1') },
      true,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'fetch new',
        'show new: u1,a1',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'a fetch that fails after a stop is said once',
      {
        stream: async (_e, _s, stop) => {
          stop();
          throw new DOMException('aborted', 'AbortError');
        },
        fetch: async () => Promise.reject(new CoreError('The Tovra core is not reachable.', 0)),
      },
      true,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'fetch new',
        'toast The Tovra core is not reachable.',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
    [
      'a fetch that fails after a refused stream adds no second toast',
      {
        stream: async () => Promise.reject(refused),
        fetch: async () => Promise.reject(new CoreError('The Tovra core is not reachable.', 0)),
      },
      false,
      [
        'busy',
        'trail cleared',
        'create "Why is INC-1 open?"',
        'show new: pending',
        'stream new',
        'show none',
        'toast Conversation new not found.',
        'fetch new',
        'idle',
        'trail cleared',
        'reload list',
      ],
    ],
  ])('%s', async (_name, script, ok, log) => {
    const result = await run(script);
    expect(result.log).toEqual(log);
    expect(result.ok).toBe(ok);
  });

  it('asks in the open conversation without creating one, and restores it when refused', async () => {
    const open = conv('c1', 'u0', 'a0');
    const result = await run({
      shown: open,
      stream: async () => Promise.reject(refused),
      fetch: async () => open,
    });
    expect(result.ok).toBe(false);
    expect(result.log).toEqual([
      'busy',
      'trail cleared',
      'show c1: u0,a0,pending',
      'stream c1',
      'show c1: u0,a0',
      'toast Conversation new not found.',
      'fetch c1',
      'show c1: u0,a0',
      'idle',
      'trail cleared',
      'reload list',
    ]);
  });

  it('sends the question, the focus without empty keys and the attachment only when there is one', async () => {
    const withFile = await run(
      { stream: async (emit) => emit({ type: 'done', session: answered }) },
      {
        text: 'What is in this log?',
        focus: { entity: 'k8s/api', module: '' },
        attachment: { filename: 'app.log', content: 'ERROR' },
      },
    );
    expect(withFile.bodies).toEqual([
      {
        message: 'What is in this log?',
        sender: 'Operator',
        context: { entity: 'k8s/api' },
        attachment: { filename: 'app.log', content: 'ERROR' },
      },
    ]);
    const plain = await run({}, { text: 'Hi', focus: {} });
    expect(plain.bodies).toEqual([{ message: 'Hi', sender: 'Operator', context: {} }]);
  });

  it('a stream of many error events raises one toast; the rest go to the console', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = await run({
      stream: async (emit) => {
        for (let i = 0; i < 500; i++) emit({ type: 'error', message: `Failure ${i}` });
      },
    });
    const toasts = result.log.filter((l) => l.startsWith('toast'));
    expect(toasts).toEqual(['toast Failure 0']);
    expect(warn).toHaveBeenCalledTimes(499);
    warn.mockRestore();
    // Reading went on and what the core stored is shown.
    expect(result.log.slice(-5)).toEqual([
      'fetch new',
      'show new: u1,a1',
      'idle',
      'trail cleared',
      'reload list',
    ]);
  });

  it('without a project scope reports failure and does nothing', async () => {
    const result = await run({ hasScope: false });
    expect(result).toMatchObject({ ok: false, log: [] });
  });
});
