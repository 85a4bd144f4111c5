import { describe, expect, it } from 'vitest';
import { CoreError } from '../../core/errors';
import {
  canSetUp,
  inferenceLines,
  modelName,
  modelUse,
  runChecks,
  type CheckLine,
  type InferenceModel,
  type MachineApi,
} from './machineCheck';

const model = (over: Partial<InferenceModel>): InferenceModel => ({
  provider: 'deepseek',
  model: 'deepseek-chat',
  role: 'incident',
  configured: true,
  key_env: 'DEEPSEEK_API_KEY',
  ...over,
});

describe('model names and uses', () => {
  it.each([
    ['kimi', 'Kimi'],
    ['deepseek', 'DeepSeek'],
    ['openai', 'DeepSeek'],
    ['', 'DeepSeek'],
  ])('provider %j shows as %j', (provider, name) => {
    expect(modelName(provider)).toBe(name);
  });

  it.each([
    ['incident', 'diagnosis'],
    ['summary', 'summaries, chat and the code map'],
    ['constructor', 'summaries, chat and the code map'],
  ])('role %j is used for %j', (role, use) => {
    expect(modelUse(role)).toBe(use);
  });

  it('writes a line per model and one for a missing runtime', () => {
    const lines = inferenceLines({
      models: [
        model({}),
        model({
          provider: 'kimi',
          model: 'k2',
          role: 'chat',
          configured: false,
          key_env: 'KIMI_API_KEY',
        }),
      ],
      runtime_ready: false,
    });
    expect(lines).toEqual<CheckLine[]>([
      { text: 'DeepSeek deepseek-chat is configured for diagnosis', ok: true },
      {
        text: 'Kimi is not configured',
        ok: false,
        fix: 'Set KIMI_API_KEY; until then summaries, chat and the code map will not run.',
      },
      {
        text: 'The Pi worker runtime is not installed',
        ok: false,
        fix: 'Run korun-runtime install, then try again.',
      },
    ]);
  });
});

describe('running the checks', () => {
  const good: MachineApi = {
    health: async () => ({ version: '3.1.0' }),
    connectors: async () => ({ connectors: [1, 2, 3] }),
    inference: async () => ({ models: [model({})], runtime_ready: true }),
  };

  async function run(api: MachineApi) {
    const batches: CheckLine[][] = [];
    await runChecks(api, (l) => batches.push(l));
    return batches;
  }

  it('adds a line as each check answers, in order', async () => {
    const batches = await run(good);
    expect(batches.map((b) => b.map((l) => l.text))).toEqual([
      ['Tovra core 3.1.0 is running'],
      ['3 connector types available'],
      ['DeepSeek deepseek-chat is configured for diagnosis'],
    ]);
    expect(canSetUp(true, batches.flat())).toBe(true);
  });

  it('ends at the first failure with the unreachable line and its message', async () => {
    const batches = await run({
      ...good,
      connectors: () =>
        Promise.reject(new CoreError('The Tovra core is not reachable.', 0, 'UNREACHABLE')),
    });
    const lines = batches.flat();
    expect(lines).toEqual([
      { text: 'Tovra core 3.1.0 is running', ok: true },
      { text: 'Cannot reach the Tovra core', ok: false, fix: 'The Tovra core is not reachable.' },
    ]);
    expect(canSetUp(true, lines)).toBe(false);
  });

  it('lets a failed model line through "Set up a project", but not before the checks are done', () => {
    const lines: CheckLine[] = [{ text: 'Kimi is not configured', ok: false, fix: '…' }];
    expect(canSetUp(true, lines)).toBe(true);
    expect(canSetUp(false, lines)).toBe(false);
  });
});
