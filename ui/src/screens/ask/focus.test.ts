import { describe, expect, it } from 'vitest';
import {
  chatRoute,
  conversationTitle,
  firstChars,
  focusContext,
  focusEntries,
  incidentOption,
  readAttachment,
  sessionRoute,
  starters,
} from './focus';

describe('chat routes', () => {
  it.each([
    [[], { kind: 'none' }],
    [['session'], { kind: 'none' }],
    [['session', 'chat-1'], { kind: 'session', id: 'chat-1' }],
    [['session', 'a%20b'], { kind: 'session', id: 'a b' }],
    [['incident', 'INC-4'], { kind: 'focus', focus: { incident_id: 'INC-4' } }],
    [['service', 'k8s%2Fshop%2Fapi'], { kind: 'focus', focus: { entity: 'k8s/shop/api' } }],
    [['service', 'k8s', 'shop', 'api'], { kind: 'focus', focus: { entity: 'k8s/shop/api' } }],
    [['module', 'billing%20core'], { kind: 'focus', focus: { module: 'billing core' } }],
    [['module', '100%'], { kind: 'focus', focus: { module: '100%' } }],
    [['elsewhere', 'x'], { kind: 'none' }],
    [['constructor', 'x'], { kind: 'none' }],
  ])('%j reads as %j', (parts, route) => {
    expect(chatRoute(parts)).toEqual(route);
  });

  it('a session route round-trips an id with a slash', () => {
    const parts = sessionRoute('a/b c').split('/').slice(1);
    expect(chatRoute(parts)).toEqual({ kind: 'session', id: 'a/b c' });
  });
});

describe('focus', () => {
  it('chips and context carry only keys with a value, in label order', () => {
    const focus = { module: 'billing', incident_id: '', entity: 'api' };
    expect(focusEntries(focus)).toEqual([
      { key: 'entity', label: 'Service', value: 'api' },
      { key: 'module', label: 'Module', value: 'billing' },
    ]);
    expect(focusContext(focus)).toEqual({ entity: 'api', module: 'billing' });
    expect(focusContext({})).toEqual({});
  });
});

describe('character limits', () => {
  it.each([
    ['short', 5, 'short'],
    ['abcdef', 3, 'abc'],
    ['🚀🚀🚀', 2, '🚀🚀'],
    ['a🚀b', 2, 'a🚀'],
    ['', 4, ''],
  ])('first chars of %j, %i', (text, n, out) => {
    expect(firstChars(text, n)).toBe(out);
  });

  it('a conversation is titled with the first 60 characters of the question', () => {
    expect(conversationTitle('  ' + 'q'.repeat(70) + '  ')).toBe('q'.repeat(60));
  });

  it('incident options cut the title at 48 characters', () => {
    expect(incidentOption({ id: 'INC-9', title: 't'.repeat(60), status: 'open' })).toBe(
      `INC-9 · ${'t'.repeat(48)}`,
    );
  });

  it.each([
    ['a 10,000-character log', 'x'.repeat(10_000), 'x'.repeat(4000)],
    ['a short file', 'ERROR once\n', 'ERROR once\n'],
    ['wide characters', 'é🚀'.repeat(3000), 'é🚀'.repeat(2000)],
  ])('an attachment of %s carries its first 4,000 characters', async (_n, content, expected) => {
    const file = new File([content], 'app.log', { type: 'text/plain' });
    expect(await readAttachment(file)).toEqual({ filename: 'app.log', content: expected });
  });
});

describe('starters', () => {
  const closed = { id: 'INC-1', title: 'old', status: 'resolved' };
  const open = { id: 'INC-2', title: 'now', status: 'awaiting_approval' };
  const ok = { entity: 'e-ok', name: 'Shop', status: 'ok' };
  const warn = { entity: 'k8s/api', name: 'API', status: 'warning' };
  const crit = { entity: 'redis', name: 'Cache', status: 'critical' };
  const FIXED = [
    'How are my services doing right now?',
    'What changed or went wrong in the last hour?',
    'Explain how this system fits together.',
  ];

  it.each([
    ['nothing wrong: the three fixed questions', [closed], [ok], FIXED.map((text) => ({ text }))],
    [
      'an active incident and a troubled service come first, four at most',
      [closed, open],
      [ok, warn, crit],
      [
        { text: 'Why is INC-2 open, and what should I do?', focus: { incident_id: 'INC-2' } },
        { text: 'What is happening with API?', focus: { entity: 'k8s/api' } },
        { text: FIXED[0] },
        { text: FIXED[1] },
      ],
    ],
    [
      'only a troubled service',
      [],
      [crit, warn],
      [
        { text: 'What is happening with Cache?', focus: { entity: 'redis' } },
        ...FIXED.map((text) => ({ text })),
      ],
    ],
  ])('%s', (_n, incidents, services, expected) => {
    expect(starters(incidents, services)).toEqual(expected);
  });
});
