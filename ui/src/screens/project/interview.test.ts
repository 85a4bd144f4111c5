import { describe, expect, it, vi } from 'vitest';
import {
  answersToSend,
  entitiesLine,
  InterviewEngine,
  SCAN_WAIT_MS,
  toggleOption,
  type Answer,
  type InterviewApi,
  type InterviewPhase,
  type ScopeQuestion,
} from './interview';

const q = (id: string, kind: string, labels: string[] = ['A', 'B', 'C']): ScopeQuestion => ({
  id,
  kind,
  text: `Question ${id}?`,
  why: `Because ${id}.`,
  options: labels.map((label) => ({ label, entities: [] })),
});

const QUESTIONS = [q('crit', 'single'), q('prio', 'multi'), q('slo', 'text', [])];

describe('answering', () => {
  const none: Answer = { options: [], text: '' };
  it.each<[string, string, string[], string, string[]]>([
    ['single: choosing', 'single', [], 'A', ['A']],
    ['single: choosing another replaces', 'single', ['A'], 'B', ['B']],
    ['single: choosing the chosen one keeps it', 'single', ['A'], 'A', ['A']],
    ['multi: appends in the order chosen', 'multi', ['B'], 'A', ['B', 'A']],
    ['multi: choosing again removes', 'multi', ['B', 'A'], 'B', ['A']],
    ['unknown kind behaves as multi', 'ranked', ['A'], 'C', ['A', 'C']],
  ])('%s', (_what, kind, before, label, after) => {
    expect(toggleOption({ ...none, options: before }, kind, label).options).toEqual(after);
  });

  it('sends only answers with an option or non-blank text, keyed as own properties', () => {
    const answers = new Map<string, Answer>([
      ['a', { options: ['x'], text: '' }],
      ['b', { options: [], text: '   ' }],
      ['c', { options: [], text: 'only text' }],
      ['__proto__', { options: ['y'], text: '' }],
      ['d', { options: [], text: '' }],
    ]);
    const sent = answersToSend(answers);
    expect(Object.keys(sent)).toEqual(['a', 'c', '__proto__']);
    expect(JSON.parse(JSON.stringify(sent))).toHaveProperty('__proto__');
    expect(Object.getPrototypeOf(sent)).toBe(Object.prototype);
  });

  it.each([
    [[], ''],
    [['web'], 'web'],
    [['web', 'api'], 'web, api'],
    [['web', 'api', 'db'], 'web, api +1'],
    [['a', 'b', 'c', 'd', 'e'], 'a, b +3'],
  ])('an option naming %j shows %j', (entities, line) => {
    expect(entitiesLine(entities)).toBe(line);
  });
});

/** A fake core for the engine, with a sleep that only counts. */
function setup(over: Partial<InterviewApi> = {}) {
  const phases: InterviewPhase[] = [];
  const sleeps: number[] = [];
  const api: InterviewApi = {
    codemap: vi.fn(async () => ({ repos: [{ status: 'ready' }] })),
    questions: vi.fn(async () => ({ status: 'ready', questions: QUESTIONS })),
    saveAnswers: vi.fn(async () => undefined),
    ...over,
  };
  const afterSave = vi.fn();
  const engine = new InterviewEngine({
    api,
    afterSave,
    onChange: (s) => {
      if (phases[phases.length - 1] !== s.phase) phases.push(s.phase);
    },
    sleep: async (ms) => {
      sleeps.push(ms);
    },
  });
  return { engine, api, afterSave, phases, sleeps };
}

describe('the interview engine', () => {
  it('waits for the scan, writes, asks from the first question with no answers', async () => {
    let scans = 3;
    const { engine, api, phases, sleeps } = setup({
      codemap: vi.fn(async () => ({
        repos: [{ status: 'ready' }, { status: scans-- > 0 ? 'scanning' : 'ready' }],
      })),
    });
    await engine.generate();
    expect(phases).toEqual(['waiting', 'writing', 'asking']);
    expect(api.codemap).toHaveBeenCalledTimes(4);
    expect(sleeps).toEqual([SCAN_WAIT_MS, SCAN_WAIT_MS, SCAN_WAIT_MS]);
    expect(engine.state.index).toBe(0);
    expect(engine.question?.id).toBe('crit');
    expect(engine.answer).toEqual({ options: [], text: '' });
  });

  it('asks for questions anyway after 60 answers that still show a scan, and their pauses', async () => {
    const { engine, api, sleeps } = setup({
      codemap: vi.fn(async () => ({ repos: [{ status: 'scanning' }] })),
    });
    await engine.generate();
    expect(api.codemap).toHaveBeenCalledTimes(60);
    expect(sleeps).toHaveLength(60);
    expect(sleeps.reduce((a, b) => a + b, 0)).toBe(240_000);
    expect(api.questions).toHaveBeenCalledTimes(1);
    expect(engine.state.phase).toBe('asking');
  });

  it.each<[string, Partial<InterviewApi>, { reason?: string; error?: string }]>([
    [
      'the core declines',
      { questions: async () => ({ status: 'not_ready', reason: 'Nothing known yet.' }) },
      { reason: 'Nothing known yet.' },
    ],
    ['the core declines without a reason', { questions: async () => ({ status: 'busy' }) }, {}],
    [
      'the code map fails',
      { codemap: () => Promise.reject(new Error('The Tovra core is not reachable.')) },
      { error: 'The Tovra core is not reachable.' },
    ],
    [
      'the questions fail',
      { questions: () => Promise.reject(new Error('HTTP 500')) },
      { error: 'HTTP 500' },
    ],
  ])('abstains when %s', async (_what, api, expected) => {
    const { engine } = setup(api);
    await engine.generate();
    expect(engine.state.phase).toBe('abstained');
    expect(engine.state.reason).toBe(expected.reason);
    expect(engine.state.error).toBe(expected.error);
  });

  it('"Try again" empties the reason and the error and starts over', async () => {
    let calls = 0;
    const { engine } = setup({
      questions: async () =>
        calls++ === 0
          ? { status: 'not_ready', reason: 'Later.' }
          : { status: 'ready', questions: QUESTIONS },
    });
    await engine.generate();
    expect(engine.state.reason).toBe('Later.');
    const again = engine.generate();
    expect(engine.state).toMatchObject({ phase: 'waiting', reason: undefined, error: undefined });
    await again;
    expect(engine.state.phase).toBe('asking');
  });

  it('a newer generate wins over one still under way', async () => {
    let release!: () => void;
    let first = true;
    const { engine } = setup({
      questions: () => {
        if (!first) return Promise.resolve({ status: 'ready', questions: [q('new', 'single')] });
        first = false;
        return new Promise((r) => (release = () => r({ status: 'not_ready', reason: 'stale' })));
      },
    });
    const old = engine.generate();
    await vi.waitFor(() => expect(engine.state.phase).toBe('writing'));
    await engine.generate();
    release();
    await old;
    expect(engine.state.phase).toBe('asking');
    expect(engine.question?.id).toBe('new');
  });

  it('keeps a single question answered, walks to the last, and saves what was answered', async () => {
    const { engine, api, afterSave, phases } = setup();
    await engine.generate();
    engine.toggle('A');
    engine.toggle('A');
    expect(engine.answer.options).toEqual(['A']);
    expect(engine.isLast).toBe(false);
    engine.next();
    engine.toggle('C');
    engine.toggle('B');
    engine.setText('x'.repeat(600));
    expect(engine.answer.text).toHaveLength(500);
    engine.next();
    expect(engine.isLast).toBe(true);
    engine.next();
    expect(engine.state.index).toBe(2);
    await engine.save();
    expect(api.saveAnswers).toHaveBeenCalledWith({
      crit: { options: ['A'], text: '' },
      prio: { options: ['C', 'B'], text: 'x'.repeat(500) },
    });
    expect(afterSave).toHaveBeenCalledTimes(1);
    expect(phases).toEqual(['waiting', 'writing', 'asking', 'saving']);
    expect(engine.state.phase).toBe('saving');
  });

  it('with nothing answered, saves without a request', async () => {
    const { engine, api, afterSave } = setup();
    await engine.generate();
    engine.setText('   ');
    await engine.save();
    expect(api.saveAnswers).not.toHaveBeenCalled();
    expect(afterSave).toHaveBeenCalledTimes(1);
  });

  it('a rejected save goes back to asking with the message and the answers kept', async () => {
    const { engine, afterSave } = setup({
      saveAnswers: () =>
        Promise.reject(new Error('answers.crit.options: Choose exactly one option')),
    });
    await engine.generate();
    engine.toggle('B');
    await engine.save();
    expect(engine.state.phase).toBe('asking');
    expect(engine.state.error).toBe('answers.crit.options: Choose exactly one option');
    expect(engine.answer.options).toEqual(['B']);
    expect(afterSave).not.toHaveBeenCalled();
  });

  it('ignores answers and moves outside asking', async () => {
    const { engine } = setup();
    engine.toggle('A');
    engine.next();
    await engine.save();
    expect(engine.state.phase).toBe('idle');
    expect(engine.state.answers.size).toBe(0);
  });
});
