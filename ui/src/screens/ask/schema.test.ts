import { describe, expect, it } from 'vitest';
import { parseAnswer, tryParse } from '../../core/schema';
import { SessionAnswer, SessionsAnswer, StreamMessage } from './schema';
import { citationRoute } from './tools';

const session = {
  session_id: 's1',
  title: 'Why?',
  last_activity: '2025-01-15 08:00:00 UTC',
  messages: [
    { id: 'm1', role: 'user', text: 'Why?', sender: 'Operator', timestamp: 'x' },
    {
      id: 'm2',
      role: 'assistant',
      text: 'Because [T1].',
      meta: {
        citations: [
          { ref: 'T1', claim: 'c', tool: 'tovra_incident', args: { incident_id: 'INC-1' } },
        ],
        tools_used: ['tovra_incident'],
        grounded: true,
        follow_ups: ['Next?'],
      },
    },
  ],
};

describe('answer stream messages', () => {
  it.each([
    [
      'a tool',
      { type: 'tool', name: 'tovra_services', label: 'x' },
      { type: 'tool', name: 'tovra_services' },
    ],
    [
      'an error',
      { type: 'error', message: 'Read timed out.' },
      { type: 'error', message: 'Read timed out.' },
    ],
    // Messages this screen does not know are passed over, never fatal.
    ['a text piece', { type: 'text', text: 'partial' }, { type: 'other' }],
    ['no type at all', { name: 'x' }, { type: 'other' }],
    ['a null type', { type: null }, { type: 'other' }],
    ['an inherited name as type', { type: 'constructor' }, { type: 'other' }],
    ['a number as type', { type: 7 }, { type: 'other' }],
  ])('%s', (_n, input, output) => {
    expect(parseAnswer(StreamMessage, input)).toEqual(output);
  });

  it('a done message carries the whole conversation', () => {
    const e = parseAnswer(StreamMessage, { type: 'done', session });
    expect(e.type === 'done' && e.session.messages[1]?.meta?.follow_ups).toEqual(['Next?']);
  });

  it.each([
    ['a tool without its name', { type: 'tool' }, 'name'],
    ['a tool with a number as name', { type: 'tool', name: 3 }, 'name'],
    ['an error without its message', { type: 'error' }, 'message'],
    ['a done message without its conversation', { type: 'done' }, 'session'],
    [
      'a done message with a broken message',
      { type: 'done', session: { ...session, messages: [{ id: 'm1' }] } },
      'session.messages[0].role',
    ],
    ['not an object', 'data', 'the answer'],
  ])('refuses %s, naming the field', (_n, input, field) => {
    const r = tryParse(StreamMessage, input);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.reason).toContain(field);
  });
});

describe('conversation answers', () => {
  it('fills what a core may leave out', () => {
    const { session: s } = parseAnswer(SessionAnswer, {
      session: {
        session_id: 's2',
        messages: [
          {
            id: 'a',
            role: 'assistant',
            text: 'Hi',
            meta: { citations: [{ ref: 'T1', tool: 'tovra_incident' }] },
          },
          { id: 'b', role: 'assistant', text: 'Plain' },
        ],
      },
    });
    expect(s.title).toBe('');
    expect(s.messages[0]!.meta).toEqual({
      citations: [{ ref: 'T1', claim: '', tool: 'tovra_incident', args: {} }],
      tools_used: [],
      grounded: undefined,
      error: false,
      follow_ups: [],
    });
    expect(s.messages[1]!.meta).toBeUndefined();
    expect(parseAnswer(SessionsAnswer, {}).sessions).toEqual([]);
  });

  it.each([
    ['no conversation', {}, 'session'],
    ['a conversation without its id', { session: { title: 'x' } }, 'session.session_id'],
    [
      'messages that are not a list',
      { session: { session_id: 's', messages: 'm' } },
      'session.messages',
    ],
    [
      'a citation without its marker',
      {
        session: {
          ...session,
          messages: [{ id: 'a', role: 'assistant', meta: { citations: [{ tool: 't' }] } }],
        },
      },
      'session.messages[0].meta.citations[0].ref',
    ],
    [
      'follow-ups that are not texts',
      {
        session: {
          ...session,
          messages: [{ id: 'a', role: 'assistant', meta: { follow_ups: [{}] } }],
        },
      },
      'session.messages[0].meta.follow_ups[0]',
    ],
    [
      'grounding that is not a yes or no',
      {
        session: {
          ...session,
          messages: [{ id: 'a', role: 'assistant', meta: { grounded: 'yes' } }],
        },
      },
      'session.messages[0].meta.grounded',
    ],
  ])('refuses %s, naming the field', (_n, input, field) => {
    expect(() => parseAnswer(SessionAnswer, input)).toThrow(field);
  });

  it('refuses a conversation list entry without its id', () => {
    expect(() => parseAnswer(SessionsAnswer, { sessions: [{ title: 'x' }] })).toThrow(
      'sessions[0].session_id',
    );
  });

  it('reads a citation argument only as its own field', () => {
    const { session: s } = parseAnswer(
      SessionAnswer,
      JSON.parse(
        '{"session":{"session_id":"s","messages":[{"id":"a","role":"x","text":"","meta":{"citations":[{"ref":"T1","tool":"tovra_incident","args":{"__proto__":{"incident_id":"INC-9"}}}]}}]}}',
      ),
    );
    const c = s.messages[0]!.meta!.citations[0]!;
    expect(citationRoute(c.tool, c.args)).toBe('overview/services');
  });
});
