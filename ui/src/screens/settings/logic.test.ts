import { describe, expect, it } from 'vitest';
import { toolLabels } from '../ask/tools';
import {
  alertingPatch,
  alertPlaceholder,
  balanceText,
  canTestModels,
  modelState,
  modeLabel,
  modeDescription,
  pollIntervalToSave,
  providerName,
  readableTool,
  resultFor,
  savedConversationsLine,
  secondsText,
  NO_ALERT_ENTRIES,
} from './logic';
import type { Model, TestResult } from './schema';

describe('poll interval "Save"', () => {
  it.each([
    ['empty', '', 30, undefined],
    ['spaces only', '  ', 30, undefined],
    ['below the minimum', '4', 30, undefined],
    ['just below the minimum', '4.99', 30, undefined],
    ['the minimum', '5', 30, 5],
    ['unchanged', '30', 30, undefined],
    ['unchanged, written differently', '30.0', 30, undefined],
    ['a fraction goes as typed', '7.5', 30, 7.5],
    ['not a number', 'abc', 30, undefined],
    ['negative', '-10', 30, undefined],
    ['a large value', '86400', 30, 86400],
    ['Infinity is no interval', 'Infinity', 30, undefined],
  ])('%s: %j against %d saved → %s', (_name, entry, saved, expected) => {
    expect(pollIntervalToSave(entry, saved)).toBe(expected);
  });
});

describe('alerting fields', () => {
  it.each([
    ['nothing typed', {}, undefined],
    [
      'only Discord',
      { discord_webhook: 'https://discord.example/hook' },
      { discord_webhook: 'https://discord.example/hook' },
    ],
    [
      'two of three',
      { slack_webhook: 'https://hooks.example/a', pagerduty_key: 'R0UT1NGKEY' },
      { slack_webhook: 'https://hooks.example/a', pagerduty_key: 'R0UT1NGKEY' },
    ],
    [
      'spaces around a pasted value are dropped',
      { pagerduty_key: '  KEY123  ' },
      { pagerduty_key: 'KEY123' },
    ],
    ['a field of spaces counts as empty', { slack_webhook: '   ' }, undefined],
  ])('%s', (_name, typed, expected) => {
    expect(alertingPatch({ ...NO_ALERT_ENTRIES, ...typed })).toEqual(expected);
  });

  it.each([
    ['https://hooks.example/…abcd', 'https://hooks.example/…abcd (saved)'],
    ['', 'not set'],
  ])('placeholder for saved %j is %j', (display, expected) => {
    expect(alertPlaceholder(display)).toBe(expected);
  });
});

describe('balance', () => {
  it.each([
    [12340, '$12.34'],
    [0, '$0.00'],
    [5, '$0.01'],
    [4, '$0.00'],
    [1000, '$1.00'],
    [12345, '$12.35'],
    [999999, '$1000.00'],
    [-2500, '-$2.50'],
    [undefined, undefined],
  ])('%s credits → %s', (credits, expected) => {
    expect(balanceText(credits)).toBe(expected);
  });
});

describe('permission modes', () => {
  const mode = (fields: Partial<Record<'label' | 'name' | 'desc' | 'description', string>>) => ({
    id: 'prepare',
    label: '',
    name: '',
    desc: '',
    description: '',
    ...fields,
  });
  it.each([
    ['label first', mode({ label: 'Prepare', name: 'Other' }), 'Prepare'],
    ['else name', mode({ name: 'Named' }), 'Named'],
    ['else the id', mode({}), 'prepare'],
  ])('label: %s', (_name, m, expected) => {
    expect(modeLabel(m)).toBe(expected);
  });
  it.each([
    ['desc first', mode({ desc: 'Short', description: 'Long' }), 'Short'],
    ['else description', mode({ description: 'Long' }), 'Long'],
  ])('description: %s', (_name, m, expected) => {
    expect(modeDescription(m)).toBe(expected);
  });
});

const model = (fields: Partial<Model>): Model => ({
  role: 'incident',
  provider: 'deepseek',
  model: 'deepseek-reasoner',
  purpose: '',
  configured: true,
  key_env: 'DEEPSEEK_API_KEY',
  ...fields,
});
const result = (fields: Partial<TestResult>): TestResult => ({
  role: undefined,
  provider: 'deepseek',
  ok: true,
  seconds: 1,
  error: '',
  ...fields,
});

describe('model test results', () => {
  // Two models of one provider: only the role tells their results apart.
  const diagnosis = model({ role: 'incident', provider: 'kimi', key_env: 'KIMI_API_KEY' });
  const assistant = model({ role: 'assistant', provider: 'kimi', key_env: 'KIMI_API_KEY' });

  it.each([
    [
      'matched by role although the provider is shared',
      diagnosis,
      [
        result({ role: 'assistant', provider: 'kimi', seconds: 2 }),
        result({ role: 'incident', provider: 'kimi', seconds: 3 }),
      ],
      3,
    ],
    [
      'the other model of the same provider gets its own',
      assistant,
      [
        result({ role: 'incident', provider: 'kimi', seconds: 3 }),
        result({ role: 'assistant', provider: 'kimi', seconds: 2 }),
      ],
      2,
    ],
    [
      'a result without a role goes by provider',
      diagnosis,
      [result({ provider: 'kimi', seconds: 4 })],
      4,
    ],
    [
      'a role that names another model never falls back to the provider',
      diagnosis,
      [result({ role: 'summary', provider: 'kimi' })],
      undefined,
    ],
    [
      'an empty role counts as none',
      diagnosis,
      [result({ role: '', provider: 'kimi', seconds: 5 })],
      5,
    ],
    ['no result of its provider', diagnosis, [result({ provider: 'deepseek' })], undefined],
  ])('%s', (_name, m, results, seconds) => {
    expect(resultFor(m, results)?.seconds).toBe(seconds);
  });

  it.each([
    [
      'working',
      model({}),
      [result({ ok: true, seconds: 0.62 })],
      { kind: 'working', seconds: 0.62 },
    ],
    [
      'failed',
      model({}),
      [result({ ok: false, error: 'HTTP 401' })],
      { kind: 'failed', error: 'HTTP 401' },
    ],
    ['key set, not tested', model({}), [], { kind: 'key-set' }],
    [
      'no key, even with a result',
      model({ configured: false }),
      [result({ ok: false, error: 'x' })],
      { kind: 'no-key', keyEnv: 'DEEPSEEK_API_KEY' },
    ],
  ])('state: %s', (_name, m, results, expected) => {
    expect(modelState(m, results)).toEqual(expected);
  });

  it.each([
    ['two, one configured', [model({}), model({ role: 'assistant', configured: false })], true],
    [
      'none configured',
      [model({ configured: false }), model({ role: 'assistant', configured: false })],
      false,
    ],
    ['no models', [], false],
  ])('"Test both models" with %s: %s', (_name, models, enabled) => {
    expect(canTestModels(models)).toBe(enabled);
  });

  it.each([
    [0.62, '0.62s'],
    [1, '1s'],
    [0.1 + 0.2, '0.3s'],
  ])('%d seconds read %s', (s, text) => {
    expect(secondsText(s)).toBe(text);
  });

  it.each([
    ['deepseek', 'DeepSeek'],
    ['kimi', 'Kimi'],
    ['openai', 'openai'],
    ['constructor', 'constructor'],
  ])('provider %s is shown as %s', (id, name) => {
    expect(providerName(id)).toBe(name);
  });
});

describe('Ask Tovra panel', () => {
  it('lists every tool of Ask as a thing it can read', () => {
    expect(toolLabels().map(readableTool)).toEqual([
      'service telemetry',
      'a metric history',
      'incidents',
      'an incident',
      'the system map',
      'the code map',
      'recent events',
      'the watchers',
    ]);
  });

  it.each([
    ['Reading the code map', 'the code map'],
    ['Searching logs', 'Searching logs'],
    ['Reading', 'Reading'],
  ])('%j reads %j', (label, expected) => {
    expect(readableTool(label)).toBe(expected);
  });

  it.each([
    [0, '0 saved conversations, kept on this core and visible only inside this project.'],
    [1, '1 saved conversation, kept on this core and visible only inside this project.'],
    [2, '2 saved conversations, kept on this core and visible only inside this project.'],
  ])('%d conversations', (n, line) => {
    expect(savedConversationsLine(n)).toBe(line);
  });
});
