import { afterEach, describe, expect, it, vi } from 'vitest';
import { streamEvent } from './api';
import type { StreamEvent } from './schema';

afterEach(() => vi.restoreAllMocks());

const session = {
  session_id: 's1',
  title: 'Q',
  last_activity: '2026-01-01 10:00:00 UTC',
  messages: [{ id: 'u1', role: 'user', text: 'Q' }],
};

describe('answer stream messages', () => {
  it.each<[string, unknown, StreamEvent | undefined]>([
    ['a tool', { type: 'tool', name: 'tovra_services' }, { type: 'tool', name: 'tovra_services' }],
    ['a done', { type: 'done', session }, { type: 'done', session: { ...session } }],
    ['an error', { type: 'error', message: 'Slow read' }, { type: 'error', message: 'Slow read' }],
    ['an unknown type', { type: 'delta', text: 'x' }, { type: 'other' }],
    ['no type at all', { name: 'x' }, { type: 'other' }],
    // Valid JSON that does not fit its type's fields: skipped, not a failed question.
    ['a tool without a name', { type: 'tool' }, undefined],
    ['a tool named by a number', { type: 'tool', name: 7 }, undefined],
    ['a done without its conversation', { type: 'done' }, undefined],
    ['a done whose conversation is broken', { type: 'done', session: { messages: 3 } }, undefined],
    ['an error without its message', { type: 'error', message: null }, undefined],
    ['not an object', 7, undefined],
  ])('%s', (_name, message, event) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(streamEvent(message)).toEqual(event);
    // Every skipped message leaves one line in the console, naming what did not fit.
    expect(warn).toHaveBeenCalledTimes(event ? 0 : 1);
  });
});
